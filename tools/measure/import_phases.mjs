// Where the time of opening a score from another program goes, in node: the import as
// Open runs it (the notation engine's reader keeping and finishing only the track taken,
// then the walk into a Document), beside the engine's own whole reading of the file; then
// loading the Document in the engine, the notation text, and the engine reading that text
// back (the first step of every drawing, also taken when the same song opens as a
// .quillbar document). Medians of several runs: ms of CPU time, which a busy machine
// disturbs less than the clock.
//   node tools/measure/import_phases.mjs FILE [RUNS]
// Needs the bundle tools/score-convert.mjs builds (run one export first).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'package.json'));
const alphaTab = await import(pathToFileURL(require.resolve('@coderline/alphatab')).href);
alphaTab.Logger.logLevel = alphaTab.LogLevel.Error;
const { importScoreFile, applyViewChange, keepDocumentLimits } = await import(
  pathToFileURL(path.join(root, 'build/cli/score-convert.bundle.mjs')).href
);
const runtime = await require(path.join(root, 'build/wasm/quillbar-engine.cjs'))();
const engine = new runtime.Engine();
const call = (name, a = {}) => JSON.parse(engine.call(name, JSON.stringify(a)));
call('init', { platform: 'linux' });
keepDocumentLimits(call('limits'));

const [file, runsText = '7'] = process.argv.slice(2);
const bytes = new Uint8Array(fs.readFileSync(file));
const phases = { wholeReader: [], import: [], load: [], text: [], reread: [], documentLoad: [] };
const cpu = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
let saved = '';
for (let run = 0; run < Number(runsText); run++) {
  let t = cpu();
  const lap = (name) => {
    const now = cpu();
    phases[name].push(now - t);
    t = now;
  };
  alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings());
  lap('wholeReader');
  const r = importScoreFile(alphaTab, bytes, (instrument, pitches) => call('tuningFor', { instrument, pitches }));
  lap('import');
  call('load', { text: JSON.stringify({ format: 'quillbar', version: 2, doc: r.doc }) });
  lap('load');
  const view = applyViewChange(null, call('scoreView'));
  lap('text');
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(view.tex, new alphaTab.Settings());
  importer.readScore();
  lap('reread');
  saved ||= call('documentFile');
  call('load', { text: saved });
  lap('documentLoad');
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const out = Object.fromEntries(Object.entries(phases).map(([k, v]) => [k, Math.round(median(v))]));
console.log(JSON.stringify({ file: path.basename(file), entries: call('document').tracks[0].entries.length, ...out }));
