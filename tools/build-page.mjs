// Builds the page the host serves: assets/index.html, one script module and one
// style sheet under assets/assets/ (content-hashed names), the WebAssembly engine
// under assets/engine/, the notation engine under assets/alphatab/ and the
// interface fonts under assets/fonts/. Unchanged files are not copied again, so
// a second run with nothing changed takes well under a second.
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.join(root, 'assets');
const at = path.join(root, 'node_modules/@coderline/alphatab/dist');
const fontsource = path.join(root, 'node_modules/@fontsource');

function copyIfChanged(from, to) {
  const src = fs.statSync(from);
  try {
    const dst = fs.statSync(to);
    if (dst.size === src.size && dst.mtimeMs >= src.mtimeMs) return;
  } catch {
    /* not there yet */
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

function writeIfChanged(file, text) {
  try {
    if (fs.readFileSync(file, 'utf8') === text) return;
  } catch {
    /* not there yet */
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// The notation engine: its scripts (the page loads alphaTab.mjs, which imports the
// core; workers and the worklet load beside it), the music font with its licence
// texts, and the SoundFont with its notes.
const alphaTabFiles = [
  'alphaTab.mjs',
  'alphaTab.core.mjs',
  'alphaTab.worker.mjs',
  'alphaTab.worklet.mjs',
  'font/Bravura.woff2',
  'font/Bravura.woff',
  'font/Bravura.otf',
  'font/Bravura.eot',
  'font/Bravura.svg',
  'font/Bravura-OFL.txt',
  'font/Bravura-OFL-FAQ.txt',
  'font/Bravura-FONTLOG.txt',
  'soundfont/sonivox.sf2',
  'soundfont/sonivox.sf3',
  'soundfont/README.md',
  'soundfont/LICENSE',
];
for (const f of alphaTabFiles) copyIfChanged(path.join(at, f), path.join(out, 'alphatab', f));

// Interface fonts: latin subsets of the weights the style sheet names.
const fonts = [
  ['inter-tight', ['400', '600']],
  ['barlow', ['400', '700']],
  ['anton', ['400']],
  ['special-elite', ['400']],
];
for (const [family, weights] of fonts) {
  for (const w of weights) {
    const name = `${family}-latin-${w}-normal.woff2`;
    copyIfChanged(path.join(fontsource, family, 'files', name), path.join(out, 'fonts', name));
  }
  copyIfChanged(path.join(fontsource, family, 'LICENSE'), path.join(out, 'fonts/licenses', `${family}-LICENSE.txt`));
}

// The WebAssembly engine, built by scripts/build-wasm.sh before this step.
const wasmDir = path.join(root, 'build/wasm');
for (const f of ['quillbar-engine.mjs', 'quillbar-engine.wasm']) {
  const from = path.join(wasmDir, f);
  if (fs.existsSync(from)) copyIfChanged(from, path.join(out, 'engine', f));
  else console.warn(`build-page: ${path.relative(root, from)} is missing; the page will not find its engine`);
}

// Script module and style sheet.
const result = await esbuild.build({
  absWorkingDir: root,
  entryPoints: { main: 'ui/main.ts', style: 'ui/style.css' },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  outdir: path.join(out, 'assets'),
  entryNames: '[name]-[hash]',
  minify: true,
  sourcemap: false,
  metafile: true,
  write: false,
  // Fonts are served from /fonts/; the engines are loaded at run time from their own folders.
  external: ['*.woff2'],
  loader: { '.md': 'text' },
  logLevel: 'warning',
});
const produced = new Set();
for (const file of result.outputFiles) {
  writeIfChanged(file.path, file.text);
  produced.add(path.basename(file.path));
}
const assetDir = path.join(out, 'assets');
for (const f of fs.readdirSync(assetDir)) {
  if (!produced.has(f)) fs.rmSync(path.join(assetDir, f));
}
const script = [...produced].find((f) => f.startsWith('main-') && f.endsWith('.js'));
const sheet = [...produced].find((f) => f.endsWith('.css'));
if (!script || !sheet) throw new Error('build-page: the bundle produced no script or no style sheet');

const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quillbar</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="assets/${sheet}">
<script type="module" src="assets/${script}"></script>
</head>
<body><main id="score"></main><div id="status" hidden></div><div id="notices"></div><footer id="audiobar" hidden></footer></body>
</html>
`;
writeIfChanged(path.join(out, 'index.html'), html);
