// Real scores from other programs (../shared/score-corpus, kept out of the repository):
// every file opens or is refused with its tracks named; what opens keeps the notes the
// notation engine reads in the file, less those the notice names, bar for bar; and the
// result draws (its score text reads back in the engine and renders) and exports to Guitar Pro.
import * as alphaTab from '@coderline/alphatab';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { keepDocumentLimits } from '../../base/document_limits';
import { applyViewChange } from '../../base/view_change';
import { gpBytes } from '../../view/score_export';
import { importScoreFile, type TuningFor } from '../../view/score_import';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
// The engine's own warnings about the files (unsupported bends and the like) are not this test's.
alphaTab.Logger.logLevel = alphaTab.LogLevel.Error;
const corpus = path.resolve(root, '../shared/score-corpus');

/** Notes the engine holds in a bar of a staff, every voice and grace note counted. */
const notesIn = (bar: alphaTab.model.Bar | undefined) =>
  (bar?.voices ?? []).reduce(
    (n, v) => n + v.beats.reduce((k, b) => k + (b.isEmpty || b.isRest ? 0 : b.notes.length), 0),
    0,
  );

/** Draws a score as the view does, to SVG in this process; answers the error, if any. */
function drawingFails(score: alphaTab.model.Score): string | null {
  const settings = new alphaTab.Settings();
  settings.core.engine = 'svg';
  settings.core.useWorkers = false;
  settings.core.enableLazyLoading = false;
  const renderer = new alphaTab.rendering.ScoreRenderer(settings);
  renderer.width = 1200;
  let finished = false,
    failed: string | null = null;
  renderer.renderFinished.on(() => (finished = true));
  renderer.error.on((e) => (failed = e.message));
  renderer.renderScore(score, [0]);
  return failed ?? (finished ? null : 'the drawing never finished');
}

function texModel(tex: string): alphaTab.model.Score {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, new alphaTab.Settings());
  return importer.readScore();
}

test('every file of the shared score corpus opens with its notes and bars, or is refused with its tracks named', (t) => {
  if (!existsSync(corpus)) {
    t.skip(`no score corpus at ${corpus}`);
    return;
  }
  const runtime = (
    createRequire(import.meta.url)(path.join(root, 'build/wasm/quillbar-engine.cjs')) as () => Promise<{
      Engine: new () => { call(name: string, args: string): string };
    }>
  )();
  return runtime.then(({ Engine }) => {
    const engine = new Engine();
    const call = (name: string, args: object = {}): any => JSON.parse(engine.call(name, JSON.stringify(args)));
    call('init', { platform: 'linux' });
    keepDocumentLimits(call('limits'));
    const tuningFor: TuningFor = (instrument, pitches) => call('tuningFor', { instrument, pitches });

    type Row = { files: number; opened: number; refused: number; read: number; kept: number; ms: number[] };
    const table = new Map<string, Row>();
    const failures: string[] = [];
    const files = readdirSync(corpus)
      .filter((f) => !/\.(md|tsv)$/.test(f))
      .sort();
    for (const file of files) {
      const format = path.extname(file).slice(1).toLowerCase();
      const row = table.get(format) ?? { files: 0, opened: 0, refused: 0, read: 0, kept: 0, ms: [] };
      table.set(format, row);
      row.files++;
      const bytes = new Uint8Array(readFileSync(path.join(corpus, file)));
      // Ours is read as Open reads it; the engine's own whole reading is what it is held to.
      const started = performance.now();
      const r = importScoreFile(alphaTab, bytes, tuningFor);
      const loaded = r.ok && call('load', { text: JSON.stringify({ format: 'quillbar', version: 2, doc: r.doc }) });
      row.ms.push(performance.now() - started);
      const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings());
      if (!r.ok) {
        row.refused++;
        // A refusal lists every track; none of them may be a bass or guitar with a tab staff of 4 to 8 strings.
        for (const track of score.tracks)
          if (!r.message.includes(track.name.replace(/\s+/g, ' ').trim()))
            failures.push(`${file}: ${JSON.stringify(track.name)} not in ${r.message}`);
        const fretted = score.tracks.find(
          (tr) =>
            tr.playbackInfo.program >= 24 &&
            tr.playbackInfo.program <= 39 &&
            tr.staves.some((s) => s.showTablature && !s.isPercussion && s.tuning.filter((p) => p > 0).length >= 4),
        );
        if (fretted) failures.push(`${file}: refused with ${fretted.name} (${r.message})`);
        continue;
      }
      if (!loaded || !loaded.ok) {
        failures.push(`${file}: the Document does not load (${loaded && loaded.message})`);
        continue;
      }
      row.opened++;
      const view = applyViewChange(null, call('scoreView'))!;
      let back: alphaTab.model.Score;
      try {
        back = texModel(view.tex);
        assert.ok(gpBytes(alphaTab, view, file).length > 0);
        const drawing = drawingFails(texModel(view.tex));
        if (drawing) throw new Error(drawing);
      } catch (e) {
        failures.push(`${file}: does not draw or export (${e instanceof Error ? e.message : e})`);
        continue;
      }
      const staff = score.tracks[r.track].staves[r.staff];
      const fileBars = staff.bars.map(notesIn);
      const ourBars = back.tracks[0].staves[0].bars.map(notesIn);
      const read = fileBars.reduce((a, b) => a + b, 0);
      const kept = ourBars.reduce((a, b) => a + b, 0);
      row.read += read;
      row.kept += kept;
      if (kept !== read - r.notesLost)
        failures.push(`${file}: ${kept} notes kept of ${read}, ${r.notesLost} named lost (${r.losses.join(', ')})`);
      // Bars as in the file: a trailing bar the file leaves empty may go.
      const trailing = fileBars.length - 1 === ourBars.length && staff.bars[fileBars.length - 1].isEmpty;
      if (ourBars.length !== fileBars.length && !trailing)
        failures.push(`${file}: ${ourBars.length} bars, the file has ${fileBars.length}`);
      // A barline that moved puts notes of one bar into another.
      const moved = ourBars.findIndex((n, i) => n > (fileBars[i] ?? 0));
      if (moved >= 0)
        failures.push(`${file}: bar ${moved + 1} holds ${ourBars[moved]} notes, the file's ${fileBars[moved]}`);
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
    const lines = ['format | files | opened | refused | notes kept / engine read | median ms | max ms'];
    for (const [format, row] of [...table].sort())
      lines.push(
        `${format} | ${row.files} | ${row.opened} | ${row.refused} | ${row.kept} / ${row.read} | ${median(row.ms).toFixed(0)} | ${Math.max(...row.ms).toFixed(0)}`,
      );
    for (const line of lines) t.diagnostic(line);
    assert.deepEqual(failures, []);
  });
});
