// Scores from other programs: a Guitar Pro file written the way the page exports one
// reads back as the same music, hand-written MusicXML files import with their losses
// named, and the MIDI export reads back (with a reader of our own) as the notes played.
import * as alphaTab from '@coderline/alphatab';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
// @ts-expect-error: plain JavaScript test data
import { documentOf, entry, handPicked, note, randomDocument } from '../node/documents.mjs';
import { gpBytes, midiBytes } from '../../view/score_export';
import { importNotice, importScore, type DocumentRecord, type TuningFor } from '../../view/score_import';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const fixtures = path.join(root, 'tests/page/score_fixtures');

interface Engine {
  call(name: string, args: string): string;
}
const runtime = await (createRequire(import.meta.url)(path.join(root, 'build/wasm/quillbar-engine.cjs')) as () => Promise<{ Engine: new () => Engine }>)();
const engine = new runtime.Engine();
const call = (name: string, args: object = {}): any => JSON.parse(engine.call(name, JSON.stringify(args)));
call('init', { platform: 'linux' });
const tuningFor: TuningFor = (instrument, pitches) => call('tuningFor', { instrument, pitches });

/** Loads a Document into the engine and answers its score view input and the Document as the engine holds it. */
function load(doc: unknown): { view: { tex: string; lineBreaks: number[] }; doc: DocumentRecord } {
  const r = call('load', { text: JSON.stringify({ format: 'quillbar', version: 2, doc }) });
  assert.ok(r.ok, r.message);
  return { view: call('scoreView'), doc: call('document') };
}

function importBytes(bytes: Uint8Array) {
  return importScore(alphaTab, alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings()), tuningFor);
}

type Note = { string: number; fret: number; tech?: string[]; tied?: boolean; respell?: boolean };
type Entry = { notes: Note[]; duration: number; dotted?: boolean; triplet?: boolean; tuplet?: number; barRepeat?: number };
type Doc = { pickupTicks: number; tracks: { entries: Entry[] }[] };

const ticksOf = (e: Entry): number =>
  Math.round(((13440 / e.duration) * (e.dotted ? 1.5 : 1) * (e.triplet ? 2 / 3 : e.tuplet ? 4 / e.tuplet : 1)));

/**
 * Tuplet groups made whole, as the editor makes them: each tuplet entry is followed by
 * rests of its kind. A pickup that a tuplet or bar-repeat sign runs over has no length a
 * file can show (the bar holds more than it), so such documents start without one.
 */
function wholeGroups<T>(doc: T): T {
  const copy = structuredClone(doc) as unknown as Doc;
  const entries = copy.tracks[0].entries.flatMap((e) => {
    const size = e.triplet ? 3 : e.tuplet ?? 1;
    const rest: Entry = { notes: [], duration: e.duration, ...(e.dotted ? { dotted: true } : {}), ...(e.triplet ? { triplet: true } : {}), ...(e.tuplet ? { tuplet: e.tuplet } : {}) };
    return [e, ...Array.from({ length: size - 1 }, () => structuredClone(rest))];
  });
  copy.tracks[0].entries = entries;
  let at = 0;
  for (const e of entries) {
    if (at >= copy.pickupTicks) break;
    at += ticksOf(e);
    if (e.barRepeat || ((e.triplet || e.tuplet) && at !== copy.pickupTicks)) copy.pickupTicks = 0;
  }
  return copy as unknown as T;
}

/**
 * The Document as a Guitar Pro file can carry it: a hammer-on or slide needs a note after
 * it on the same string, and a tie a note before it; the file keeps neither otherwise
 * (a tie's fret is then 0). A tied note takes its spelling from the note it continues,
 * and an empty pickup bar is a bar like any other.
 */
function carried<T>(doc: T): T {
  const copy = structuredClone(doc) as unknown as Doc;
  const entries = copy.tracks[0].entries;
  const on = (i: number, string: number) => entries[i] && !entries[i].barRepeat && entries[i].notes.some((n) => n.string === string);
  entries.forEach((e, i) => {
    for (const n of e.notes) {
      if (n.tech && !on(i + 1, n.string)) n.tech = n.tech.filter((t) => t !== 'legato' && t !== 'slide');
      if (n.tied && !on(i - 1, n.string)) {
        delete n.tied;
        n.fret = 0;
      }
      if (n.tied) delete n.respell;
    }
  });
  if (entries.length === 0) copy.pickupTicks = 0;
  return copy as unknown as T;
}

function barsOf(tex: string): string[] {
  return tex.trimEnd().split('\n').pop()!.split(' | ');
}

test('a Guitar Pro export reads back as the same music', () => {
  const docs: [string, unknown][] = Object.entries(handPicked);
  for (let seed = 1; seed <= 40; seed++) docs.push([`random ${seed}`, wholeGroups(randomDocument(seed))]);
  const failures: string[] = [];
  for (const [name, original] of docs) {
    const before = load(carried(original));
    const imported = importBytes(gpBytes(alphaTab, before.view, 'x'));
    assert.ok(imported.ok, `${name}: ${!imported.ok && imported.message}`);
    if (!imported.ok) continue;
    assert.deepEqual(imported.losses, [], name);
    const after = load(imported.doc);
    const [a, b] = [before.doc.tracks[0], after.doc.tracks[0]];
    assert.deepEqual([b.name, b.capo, b.tuning.strings.map((s) => s.pitch)], [a.name, a.capo, a.tuning.strings.map((s) => s.pitch)], name);
    if (a.tuning.id !== 'custom') assert.deepEqual(b.tuning, a.tuning, name);
    // The score text is everything the file was made from: compare it bar by bar.
    const [x, y] = [barsOf(before.view.tex), barsOf(after.view.tex)];
    for (let i = 0; i < Math.max(x.length, y.length); i++) if (y[i] !== x[i]) failures.push(`${name}, bar ${i + 1}:\n  ${x[i]}\n  ${y[i]}`);
    if (after.view.tex.split('\n').slice(0, -2).join('\n') !== before.view.tex.split('\n').slice(0, -2).join('\n')) failures.push(`${name}: head ${after.view.tex.slice(0, 200)}`);
  }
  assert.deepEqual(failures, []);
});
