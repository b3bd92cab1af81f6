// Every notation text the engine writes must import into the notation engine
// without a single diagnostic, with one engine bar per bar of the text.
// Documents (hand-picked ones and seeded random ones, documents.mjs) are written
// as document files, and turned into notation text by `quillbar-cli export`.
import * as alphaTab from '@coderline/alphatab';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { handPicked, randomDocument } from './documents.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const cli = join(root, 'build', 'quillbar-cli');
const wasm = join(root, 'build', 'wasm', 'quillbar-engine.cjs');

// ---- the check ----
function importTex(tex) {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.logErrors = false;
  importer.initFromString(tex, new alphaTab.Settings());
  let score = null,
    error = null;
  try {
    score = importer.readScore();
  } catch (e) {
    error = e.message;
  }
  const diagnostics = [importer.lexerDiagnostics, importer.parserDiagnostics, importer.semanticDiagnostics].flatMap(
    (bag) => (bag ? bag.items : []),
  );
  return { score, error, diagnostics };
}

// What a bar of an imported score has in force: time and key signature, tempo.
function inForce(score, index) {
  let tempo = score.tempo;
  for (let i = 0; i <= index; i++) for (const t of score.masterBars[i].tempoAutomations ?? []) tempo = t.value;
  const bar = score.masterBars[index];
  return `${bar.timeSignatureNumerator}/${bar.timeSignatureDenominator} key ${bar.keySignature} tempo ${tempo}`;
}

// The score view's input cuts the text into head and bars, and writes each bar to
// stand first in a run of its own: alone after the head it imports cleanly and
// has the signatures and tempo the bar has in the whole score.
function checkBarsAndContexts(engine, name, docText, tex, full, failures) {
  const load = JSON.parse(engine.call('load', JSON.stringify({ text: docText })));
  if (!load.ok) return failures.push(`${name}: the engine refused the document: ${load.message}`);
  const view = JSON.parse(engine.call('scoreView', '{}'));
  if (view.head + view.bars.join(' | ') + '\n' !== tex) failures.push(`${name}: head and bars do not make the text`);
  if (!full) return;
  view.contexts.forEach((context, i) => {
    const { score, error, diagnostics } = importTex(`${view.head}${context}\n`);
    if (error) failures.push(`${name}, bar ${i}: context import threw ${error}`);
    for (const d of diagnostics) failures.push(`${name}, bar ${i}: context AT${d.code} ${d.message}`);
    if (score && inForce(score, 0) !== inForce(full, i))
      failures.push(`${name}, bar ${i}: context has ${inForce(score, 0)}, the score ${inForce(full, i)}`);
  });
}

function exportTex(dir, name, doc) {
  const file = join(dir, `${name.replace(/[^a-z0-9]+/gi, '-')}.quillbar`);
  writeFileSync(file, JSON.stringify({ format: 'quillbar', version: 2, doc }, null, 2));
  const run = spawnSync(cli, ['export', '--to', 'tex', file], { encoding: 'utf8' });
  return run;
}

for (const file of [cli, wasm]) {
  if (!existsSync(file)) {
    console.error(`alphatex import: ${file} is missing; build first`);
    process.exit(1);
  }
}
const runtime = await createRequire(import.meta.url)(wasm)();
const engine = new runtime.Engine();
const dir = mkdtempSync(join(tmpdir(), 'quillbar-alphatex-'));
const failures = [];
try {
  const docs = Object.entries(handPicked);
  for (let seed = 1; seed <= 30; seed++) docs.push([`random ${seed}`, randomDocument(seed)]);
  for (const [name, doc] of docs) {
    const run = exportTex(dir, name, doc);
    if (run.status === 2 && /not built yet/.test(run.stderr)) {
      console.log('alphatex import: skipped, quillbar-cli has no export command yet');
      process.exit(0);
    }
    if (run.status !== 0) {
      failures.push(`${name}: export failed (${run.status}): ${run.stderr.trim()}`);
      continue;
    }
    const tex = run.stdout;
    const { score, error, diagnostics } = importTex(tex);
    if (error) failures.push(`${name}: import threw ${error}`);
    for (const d of diagnostics) failures.push(`${name}: AT${d.code} ${d.message}`);
    const barLine = tex.trimEnd().split('\n').pop();
    const bars = barLine.split(' | ').length;
    if (score && score.masterBars.length !== bars)
      failures.push(`${name}: ${score.masterBars.length} engine bars for ${bars} bars of text`);
    const docText = readFileSync(join(dir, `${name.replace(/[^a-z0-9]+/gi, '-')}.quillbar`), 'utf8');
    checkBarsAndContexts(engine, name, docText, tex, score, failures);
  }
  // The other export targets and a refused file, once.
  const refused = join(dir, 'refused.quillbar');
  writeFileSync(refused, '{"format": "something else"}');
  const bad = spawnSync(cli, ['export', '--to', 'txt', refused], { encoding: 'utf8' });
  if (bad.status !== 1 || bad.stdout !== '' || bad.stderr.trim() === '')
    failures.push(`refused file: status ${bad.status}, stderr ${JSON.stringify(bad.stderr)}`);
  const example = join(dir, 'worked-example.quillbar');
  const again = join(dir, 'again.quillbar');
  const first = spawnSync(cli, ['export', '--to', 'quillbar', example], { encoding: 'utf8' });
  writeFileSync(again, first.stdout);
  const second = spawnSync(cli, ['export', '--to', 'quillbar', again], { encoding: 'utf8' });
  if (first.status !== 0 || second.stdout !== first.stdout) failures.push('document file export does not round-trip');
  const txt = spawnSync(cli, ['export', '--to', 'txt', example], { encoding: 'utf8' });
  if (txt.status !== 0 || !txt.stdout.startsWith('Bass EADG (E A D G) \u00b7 4/4 \u00b7 100 bpm \u00b7 key F\n\n'))
    failures.push(`text tab export: ${JSON.stringify(txt.stdout.slice(0, 80))}`);

  if (failures.length) {
    console.error(failures.slice(0, 40).join('\n'));
    process.exit(1);
  }
  console.log(`alphatex import: ${docs.length} documents and each of their bars alone imported without diagnostics`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
