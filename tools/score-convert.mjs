// `quillbar-cli export` for what needs the notation engine: scores from other programs
// (Guitar Pro, MusicXML, Capella) read with the same importer as Open, and Guitar Pro or
// MIDI files written as the page writes them. Run by quillbar-cli through node:
//   node tools/score-convert.mjs --to tex|txt|quillbar|gp|mid FILE
// Text goes to standard output, binary files too; the import notice and the import
// report's items go to standard error. The importer is bundled from the page's sources
// on first use (esbuild), next to the WebAssembly engine's node build.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const engineFile = path.join(root, 'build/wasm/quillbar-engine.cjs');
const bundleFile = path.join(root, 'build/cli/score-convert.bundle.mjs');
const sources = [
  'view/score_import.ts',
  'view/import_tracks.ts',
  'view/import_losses.ts',
  'view/score_export.ts',
  'view/read_score.ts',
  'base/view_change.ts',
  'base/document_limits.ts',
];
const usage = 'usage: quillbar-cli export --to tex|txt|quillbar|gp|mid FILE\n';

function fail(message, code = 1) {
  process.stderr.write(`${message}\n`);
  process.exit(code);
}

let to = '';
let file = '';
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--to' && i + 1 < args.length) to = args[++i];
  else if (args[i].startsWith('--to=')) to = args[i].slice(5);
  else if (!file) file = args[i];
  else fail(usage.trimEnd(), 2);
}
if (!file || !['tex', 'txt', 'quillbar', 'gp', 'mid'].includes(to)) fail(usage.trimEnd(), 2);

const require = createRequire(path.join(root, 'package.json'));
let alphaTab;
try {
  alphaTab = await import(pathToFileURL(require.resolve('@coderline/alphatab')).href);
} catch {
  fail(`quillbar-cli: the notation engine is not installed (run npm ci in ${root})`);
}
// The engine's warnings about the file (unsupported bends and the like) are not ours to print.
alphaTab.Logger.logLevel = alphaTab.LogLevel.Error;
if (!fs.existsSync(engineFile))
  fail(`quillbar-cli: the engine's node build is missing (run scripts/build.sh in ${root})`);

// The importer from the page's own sources, bundled again when one of them is newer.
const newest = Math.max(...sources.map((f) => fs.statSync(path.join(root, f)).mtimeMs));
if (!fs.existsSync(bundleFile) || fs.statSync(bundleFile).mtimeMs < newest) {
  let esbuild;
  try {
    esbuild = await import(pathToFileURL(require.resolve('esbuild')).href);
  } catch {
    fail(`quillbar-cli: the page build tools are missing (run npm ci in ${root})`);
  }
  await esbuild.build({
    absWorkingDir: root,
    stdin: {
      contents:
        "export * from './view/score_import'; export * from './view/score_export'; export * from './base/view_change'; export * from './base/document_limits';",
      resolveDir: root,
      loader: 'ts',
    },
    outfile: bundleFile,
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    packages: 'external',
    logLevel: 'warning',
  });
}
const {
  importScoreFile,
  importNotice,
  importReport,
  isScorePath,
  gpBytes,
  midiBytes,
  applyViewChange,
  keepDocumentLimits,
} = await import(pathToFileURL(bundleFile).href);

const runtime = await createRequire(import.meta.url)(engineFile)();
const engine = new runtime.Engine();
const call = (name, a = {}) => JSON.parse(engine.call(name, JSON.stringify(a)));
call('init', { platform: 'linux' });
keepDocumentLimits(call('limits'));

let bytes;
try {
  bytes = file === '-' ? fs.readFileSync(0) : fs.readFileSync(file);
} catch (e) {
  fail(`Couldn't read ${file}: ${e.message}`);
}
const name = path.basename(file);
let text;
if (isScorePath(file)) {
  const r = importScoreFile(alphaTab, new Uint8Array(bytes), (instrument, pitches) =>
    call('tuningFor', { instrument, pitches }),
  );
  if (!r.ok) fail(importNotice(name, r));
  process.stderr.write(`${importNotice(name, r)}\n`);
  // Below the notice, every item of the import report, one a line.
  if (r.losses.length || r.changes.length)
    process.stderr.write(
      importReport(name, r)
        .lines.slice(1)
        .map((l) => `  ${l}\n`)
        .join(''),
    );
  text = JSON.stringify({ format: 'quillbar', version: 2, doc: r.doc });
} else {
  text = bytes.toString('utf8');
}
const loaded = call('load', { text });
if (!loaded.ok) fail(loaded.message);

const title = name.replace(/\.[^.]*$/, '');
let out;
if (to === 'tex' || to === 'gp' || to === 'mid') {
  const view = applyViewChange(null, call('scoreView'));
  if (to === 'tex') out = view.tex;
  else out = Buffer.from(to === 'gp' ? gpBytes(alphaTab, view, title) : midiBytes(alphaTab, view));
} else {
  out = call(to === 'txt' ? 'textTab' : 'documentFile');
}
process.stdout.write(out);
