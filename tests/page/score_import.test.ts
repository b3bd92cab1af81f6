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
import { keepDocumentLimits } from '../../base/document_limits';
import { applyViewChange } from '../../base/view_change';
import { gpBytes, midiBytes, stampZipDates } from '../../view/score_export';
import {
  importNotice,
  importReport,
  importScore,
  importScoreFile,
  type DocumentRecord,
  type TuningFor,
} from '../../view/score_import';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const fixtures = path.join(root, 'tests/page/score_fixtures');

interface Engine {
  call(name: string, args: string): string;
}
const runtime = await (
  createRequire(import.meta.url)(path.join(root, 'build/wasm/quillbar-engine.cjs')) as () => Promise<{
    Engine: new () => Engine;
  }>
)();
const engine = new runtime.Engine();
const call = (name: string, args: object = {}): any => JSON.parse(engine.call(name, JSON.stringify(args)));
call('init', { platform: 'linux' });
keepDocumentLimits(call('limits'));
const tuningFor: TuningFor = (instrument, pitches) => call('tuningFor', { instrument, pitches });

/** Loads a Document into the engine and answers its score view input and the Document as the engine holds it. */
function load(doc: unknown): { view: { tex: string; lineBreaks: number[] }; doc: DocumentRecord } {
  const r = call('load', { text: JSON.stringify({ format: 'quillbar', version: 2, doc }) });
  assert.ok(r.ok, r.message);
  return { view: applyViewChange(null, call('scoreView'))!, doc: call('document') };
}

function importBytes(bytes: Uint8Array) {
  return importScoreFile(alphaTab, bytes, tuningFor);
}

type Note = { string: number; fret: number; tech?: string[]; tied?: boolean; respell?: boolean };
type Entry = {
  notes: Note[];
  duration: number;
  dotted?: boolean;
  triplet?: boolean;
  tuplet?: number;
  barRepeat?: number;
};
type Doc = { pickupTicks: number; tracks: { entries: Entry[] }[] };

const ticksOf = (e: Entry): number =>
  Math.round((13440 / e.duration) * (e.dotted ? 1.5 : 1) * (e.triplet ? 2 / 3 : e.tuplet ? 4 / e.tuplet : 1));

/**
 * Tuplet groups made whole, as the editor makes them: each tuplet entry is followed by
 * rests of its kind. A pickup that a tuplet or bar-repeat sign runs over has no length a
 * file can show (the bar holds more than it), so such documents start without one.
 */
function wholeGroups<T>(doc: T): T {
  const copy = structuredClone(doc) as unknown as Doc;
  const entries = copy.tracks[0].entries.flatMap((e) => {
    const size = e.triplet ? 3 : (e.tuplet ?? 1);
    const rest: Entry = {
      notes: [],
      duration: e.duration,
      ...(e.dotted ? { dotted: true } : {}),
      ...(e.triplet ? { triplet: true } : {}),
      ...(e.tuplet ? { tuplet: e.tuplet } : {}),
    };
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
  const on = (i: number, string: number) =>
    entries[i] && !entries[i].barRepeat && entries[i].notes.some((n) => n.string === string);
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

test("a Guitar Pro file's entries carry the date it was written, in both of the archive's headers", () => {
  const bytes = stampZipDates(
    gpBytes(alphaTab, load(handPicked[Object.keys(handPicked)[0]!]).view, 'x'),
    new Date(2026, 11, 16, 3, 23, 58),
  );
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Walked from the end record, as archive tools read it.
  const end = bytes.length - 22;
  assert.equal(v.getUint32(end, true), 0x06054b50);
  let at = v.getUint32(end + 16, true);
  const dates: string[] = [];
  const dosDate = (o: number) => {
    const [t, d] = [v.getUint16(o, true), v.getUint16(o + 2, true)];
    return `${(d >> 9) + 1980}-${(d >> 5) & 15}-${d & 31} ${t >> 11}:${(t >> 5) & 63}:${(t & 31) * 2}`;
  };
  for (let i = v.getUint16(end + 10, true); i > 0; i--) {
    dates.push(dosDate(at + 12), dosDate(v.getUint32(at + 42, true) + 10));
    at += 46 + v.getUint16(at + 28, true) + v.getUint16(at + 30, true) + v.getUint16(at + 32, true);
  }
  assert.ok(dates.length >= 4);
  assert.deepEqual(new Set(dates), new Set(['2026-12-16 3:23:58']));
  assert.ok(importBytes(bytes).ok, 'the stamped file still reads');
});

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
    assert.deepEqual(
      [b.name, b.capo, b.tuning.strings.map((s) => s.pitch)],
      [a.name, a.capo, a.tuning.strings.map((s) => s.pitch)],
      name,
    );
    if (a.tuning.id !== 'custom') assert.deepEqual(b.tuning, a.tuning, name);
    // The score text is everything the file was made from: compare it bar by bar.
    const [x, y] = [barsOf(before.view.tex), barsOf(after.view.tex)];
    for (let i = 0; i < Math.max(x.length, y.length); i++)
      if (y[i] !== x[i]) failures.push(`${name}, bar ${i + 1}:\n  ${x[i]}\n  ${y[i]}`);
    if (after.view.tex.split('\n').slice(0, -2).join('\n') !== before.view.tex.split('\n').slice(0, -2).join('\n'))
      failures.push(`${name}: head ${after.view.tex.slice(0, 200)}`);
  }
  assert.deepEqual(failures, []);
});

const fixture = (name: string) => importBytes(new Uint8Array(readFileSync(path.join(fixtures, name))));
const short = (doc: DocumentRecord) =>
  doc.tracks[0].entries.map((e) =>
    [
      e.notes.map((n) => `${n.string}:${n.fret}${n.tied ? '~' : ''}`).join(' ') || 'r',
      e.duration,
      e.dotted ? 'd' : '',
    ].join(' '),
  );

test('MusicXML: the bass part with its pickup, tie over the barline and tuning', () => {
  const r = fixture('bass_pickup_tie.musicxml');
  assert.ok(r.ok);
  if (!r.ok) return;
  assert.deepEqual(r.losses, []);
  assert.equal(importNotice('line.musicxml', r), 'Opened line.musicxml: track 1 of 1, "Electric Bass"');
  const { doc } = r;
  assert.deepEqual(
    [doc.pickupTicks, doc.tempo, doc.timeSignature, doc.tracks[0].tuning.id],
    [3360, 96, [4, 4], 'bass-eadg'],
  );
  assert.deepEqual(short(doc), ['1:2 4 ', '0:0 2 ', '1:0 2 ', '1:0~ 4 ', 'r 4 ', '2:0 2 ']);
  // The engine takes it as it is.
  assert.ok(load(doc).view.tex.includes('\\ac'));
});

test('MusicXML: the first fretted part is taken, and what it leaves out is named', () => {
  const r = fixture('guitar_chords_voices.musicxml');
  assert.ok(r.ok);
  if (!r.ok) return;
  assert.equal(
    importNotice('duet.xml', r),
    'Opened duet.xml: track 2 of 2, "Guitar"; left out 1 note in a second voice, 1 grace note',
  );
  assert.deepEqual([r.doc.keySignature, r.doc.tracks[0].tuning.id], [1, 'guitar-standard']);
  assert.deepEqual(short(r.doc), ['0:3 2:0 4:0 2 ', '1:3 2 ']);

  // Words and symbols written over the staff have no place in a Document: each kind is named.
  const words = fixture('bass_words.musicxml');
  assert.ok(words.ok);
  if (!words.ok) return;
  assert.deepEqual(words.losses, [
    '2 dynamics',
    '1 text annotation',
    '2 lyric syllables',
    '1 chord name',
    '1 chord diagram',
  ]);
  assert.deepEqual(short(words.doc), ['0:0 4 ', '1:0 4 ', '2:0 2 ', '3:0 1 ']);

  const none = fixture('no_fretted_track.musicxml');
  assert.ok(!none.ok);
  assert.equal(
    importNotice('none.xml', none),
    "Couldn't open none.xml: its track is Flute; none is a bass or guitar with 4 to 8 strings",
  );
  const damaged = importBytes(new TextEncoder().encode('not a score at all'));
  assert.ok(!damaged.ok && damaged.message.startsWith("it isn't a score the notation engine can read ("));
  // Reading a Guitar Pro 3 to 5 file bends two of the engine's methods for its length only,
  // a file that breaks off included.
  const { addBeat } = alphaTab.model.Voice.prototype;
  const { finish } = alphaTab.model.Score.prototype;
  const cut = importBytes(new Uint8Array([24, ...new TextEncoder().encode('FICHIER GUITAR PRO v5.00'), 0, 0]));
  assert.ok(!cut.ok);
  assert.ok(alphaTab.model.Voice.prototype.addBeat === addBeat && alphaTab.model.Score.prototype.finish === finish);
});

/** A score written as alphaTex, which the engine's loader reads like any other file. */
const texScore = (tex: string) => importBytes(new TextEncoder().encode(tex));

test('the track taken is the first bass or guitar by its program whose tuning fits', () => {
  // As in Guitar Pro files, every track has a tuning: a keyboard with six "strings" and a
  // ukulele on a guitar program (a re-entrant tuning, which we cannot hold) are passed over.
  const r = texScore(String.raw`
    \track "Keys" \instrument 0 \tuning(E4 B3 G3 D3 A2 E2) 0.6.1 |
    \track "Uke" \instrument 24 \tuning(A4 E4 C4 G4) 0.1.1 |
    \track "Bass" \instrument 33 \tuning(G2 D2 A1 E1) 3.4.1 |`);
  assert.ok(r.ok, !r.ok ? r.message : '');
  if (!r.ok) return;
  assert.equal(importNotice('song.gp5', r), 'Opened song.gp5: track 3 of 3, "Bass"');
  assert.deepEqual([r.doc.tracks[0].tuning.id, short(r.doc)], ['bass-eadg', ['0:3 1 ']]);

  const none = texScore(String.raw`
    \track "Keys" \instrument 0 \tuning(E4 B3 G3 D3 A2 E2) 0.6.1 |
    \track "Uke" \instrument 24 \tuning(A4 E4 C4 G4) 0.1.1 |`);
  assert.deepEqual(none, {
    ok: false,
    message:
      'its tracks are Keys (6 strings), Uke (guitar, 4 strings tuned G4 C4 E4 A4); none is a bass or guitar with 4 to 8 strings',
  });
});

test('marks on the second bar of a two-bar repeat are named, and its change waits for the next bar', () => {
  const r = texScore(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1)
    \ro 3.4.1 | 5.4.1 | \simile firstofdouble |
    \section "Out" \ts(3 4) \tempo 140 \rc 2 \simile secondofdouble | 0.4.2{d} |`);
  assert.ok(r.ok, !r.ok ? r.message : '');
  if (!r.ok) return;
  assert.deepEqual(r.losses, ['2 marks on second bars of two-bar repeats']);
  assert.deepEqual(r.doc.tracks[0].entries, [
    { notes: [{ string: 0, fret: 3, tech: [] }], duration: 1, marks: { repeatStart: true } },
    { notes: [{ string: 0, fret: 5, tech: [] }], duration: 1 },
    { notes: [], duration: 1, barRepeat: 2 },
    {
      notes: [{ string: 0, fret: 0, tech: [] }],
      duration: 2,
      dotted: true,
      marks: { change: { timeSignature: [3, 4], tempo: 140 } },
    },
  ]);
  load(r.doc);
});

test('frets, a capo and a tempo beyond what a Document holds are left out or brought in, and named', () => {
  const r = texScore(String.raw`\tempo 500 \track "Bass" \instrument 33 \tuning(G2 D2 A1 E1) \capo 30
    27.4.4 24.4.4 (25.3 5.4).4 r.4 |`);
  assert.ok(r.ok, !r.ok ? r.message : '');
  if (!r.ok) return;
  assert.deepEqual(r.losses, ['a capo at fret 30', 'a tempo of 500 (played at 400)', '2 notes above fret 24']);
  assert.equal(r.doc.tracks[0].capo, 0);
  assert.equal(r.doc.tempo, 400);
  assert.deepEqual(short(r.doc), ['r 4 ', '0:24 4 ', '0:5 4 ', 'r 4 ']);
  load(r.doc);
});

/** A Standard MIDI File read by hand: notes with start and length in ticks, tempos, programs. */
function readMidi(bytes: Uint8Array) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  assert.equal(text(0), 'MThd');
  const division = v.getUint16(12);
  const notes: { pitch: number; start: number; length: number }[] = [];
  const tempos: { tick: number; bpm: number }[] = [];
  const programs = new Set<number>();
  let at = 8 + v.getUint32(4);
  while (at < bytes.length) {
    assert.equal(text(at), 'MTrk');
    const end = at + 8 + v.getUint32(at + 4);
    at += 8;
    let tick = 0,
      status = 0;
    const open = new Map<number, number>();
    const vlq = () => {
      let n = 0,
        b;
      do {
        b = bytes[at++];
        n = (n << 7) | (b & 0x7f);
      } while (b & 0x80);
      return n;
    };
    while (at < end) {
      tick += vlq();
      if (bytes[at] & 0x80) status = bytes[at++];
      const kind = status & 0xf0;
      if (status === 0xff) {
        const type = bytes[at++],
          len = vlq();
        if (type === 0x51)
          tempos.push({ tick, bpm: Math.round(60000000 / ((bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2])) });
        at += len;
      } else if (status === 0xf0 || status === 0xf7) {
        at += vlq();
      } else if (kind === 0xc0 || kind === 0xd0) {
        if (kind === 0xc0 && (status & 0x0f) !== 9) programs.add(bytes[at]);
        at += 1;
      } else {
        const [a, b] = [bytes[at], bytes[at + 1]];
        at += 2;
        const channel = status & 0x0f;
        if (channel === 9) continue; // the metronome
        if (kind === 0x90 && b > 0) open.set(a, tick);
        else if (kind === 0x80 || kind === 0x90) {
          const start = open.get(a);
          if (start !== undefined) notes.push({ pitch: a, start, length: tick - start });
          open.delete(a);
        }
      }
    }
    at = end;
  }
  notes.sort((x, y) => x.start - y.start || x.pitch - y.pitch);
  return { division, notes, tempos, programs };
}

test('Export MIDI: repeats, endings and bar repeats played out, with tempo changes and the program', () => {
  const doc = documentOf({
    tempo: 100,
    entries: [
      entry([note(0, 3)], 2, { marks: { repeatStart: true } }),
      entry([note(1, 0)], 2),
      entry([note(2, 2)], 1, { marks: { ending: 'first', repeatEnd: 2 } }),
      entry([note(3, 0)], 1, { marks: { ending: 'last', change: { tempo: 140 } } }),
      entry([], 1, { barRepeat: 1 }),
      entry([note(0, 5)], 4, { dotted: true }),
      entry([note(0, 7)], 8),
    ],
  });
  const midi = readMidi(midiBytes(alphaTab, load(doc).view));
  const q = midi.division;
  const played = midi.notes.map((n) => [n.pitch, n.start / q, n.length / q]);
  // G1 half, A1 half, E2 whole (first ending), again, then G2 whole (last ending),
  // G2 again for the bar-repeat sign, then A1 dotted quarter and B1 eighth.
  assert.deepEqual(played, [
    [31, 0, 2],
    [33, 2, 2],
    [40, 4, 4],
    [31, 8, 2],
    [33, 10, 2],
    [43, 12, 4],
    [43, 16, 4],
    [33, 20, 1.5],
    [35, 21.5, 0.5],
  ]);
  // The tempo in force at each change (the engine restates it where a repeat jumps back).
  const changes = midi.tempos.filter((t, i) => i === 0 || t.bpm !== midi.tempos[i - 1].bpm);
  assert.deepEqual(
    changes.map((t) => [t.tick / q, t.bpm]),
    [
      [0, 100],
      [12, 140],
    ],
  );
  assert.ok(midi.programs.has(33));
});

const importFixture = (name: string) =>
  importBytes(new Uint8Array(readFileSync(path.join(root, 'tests/page/import_fixtures', name))));

/** The score a notation text makes, for changes the text cannot write. */
function texModel(tex: string): alphaTab.model.Score {
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, new alphaTab.Settings());
  return importer.readScore();
}

/** The Document draws: its score text reads in the engine and exports to Guitar Pro. */
function drawsAndExports(doc: DocumentRecord): string {
  const { view } = load(doc);
  texModel(view.tex);
  assert.ok(gpBytes(alphaTab, view, 'x').length > 0);
  return view.tex;
}

test('a tab staff with 4 to 8 tuned strings opens, wherever it is and whatever the part is called', () => {
  // Tablature as the part's second staff, under the same music in notation.
  const second = importFixture('tab_second_staff.musicxml');
  assert.ok(second.ok, !second.ok ? second.message : '');
  if (!second.ok) return;
  assert.deepEqual([second.staff, second.losses, second.doc.tracks[0].tuning.id], [1, [], 'guitar-standard']);
  assert.deepEqual(short(second.doc), ['1:0 2 ', '1:3 2 ']);

  // No instrument and a name that is not English: the tab staff's tuning decides.
  const unnamed = importFixture('tab_no_instrument.musicxml');
  assert.ok(unnamed.ok, !unnamed.ok ? unnamed.message : '');
  if (!unnamed.ok) return;
  assert.deepEqual(
    [unnamed.trackName, unnamed.doc.tracks[0].tuning.id, short(unnamed.doc)],
    ['伴奏', 'guitar-standard', ['0:0 1 ']],
  );

  // Five lines and four tunings: the line without one is no string of ours.
  const five = importFixture('bass_five_lines_four_tunings.musicxml');
  assert.ok(five.ok, !five.ok ? five.message : '');
  if (!five.ok) return;
  assert.deepEqual(
    [five.doc.tracks[0].tuning.id, five.losses, short(five.doc)],
    ['bass-eadg', [], ['0:0 2 ', '3:0 2 ']],
  );
  for (const r of [second, unnamed, five]) drawsAndExports(r.doc);
});

test('a tuning the score text cannot write is moved by octaves and named; the result draws', () => {
  // Every fret over the capo must stay a MIDI pitch.
  for (const [pitches, capo, moved] of [
    [[119, 114, 110, 105], 0, "a tuning the score can't write (A7 D8 F#8 B8) moved 2 octaves down"],
    [[23, 18, 13, 8], 0, "a tuning the score can't write (G#-1 C#0 F#0 B0) moved 1 octave up"],
    [[100, 95, 90, 85], 10, "a tuning the score can't write (C#6 F#6 B6 E7) moved 1 octave down"],
  ] as const) {
    const score = texModel(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1) 3.4.1 |`);
    score.tracks[0].staves[0].stringTuning.tunings = [...pitches];
    score.tracks[0].staves[0].capo = capo;
    const r = importScore(alphaTab, score, tuningFor);
    assert.ok(r.ok, !r.ok ? r.message : '');
    if (!r.ok) continue;
    assert.deepEqual([r.losses, r.changes], [[], [moved]]);
    drawsAndExports(r.doc);
  }
});

test('an overfull bar keeps its barlines, and the marks a Document cannot hold are named with counts', () => {
  const score = texModel(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1)
    \tempo 90 \ro 3.4.4 3.4.4 3.4.4 3.4.4 3.4.4 |
    \ae (1 3) 5.4.1 |
    \ae (2) \rc 3 7.4.1 |
    (5.4 7.3).4{gr} 0.4.2 (2.4 3.3).16{gr} 0.4.2 |
    0.4.8 0.4.8 0.4.8 0.4.64 r.64 0.4.32 0.4.4 0.4.4 |`);
  const [bar1, , , , bar5] = score.masterBars;
  // What one Guitar Pro reader does: the first bar's tempo stored twice at its start.
  bar1.tempoAutomations.push(alphaTab.model.Automation.buildTempoAutomation(false, 0, 90, 0));
  bar1.addDirection(alphaTab.model.Direction.TargetSegno);
  bar5.addDirection(alphaTab.model.Direction.JumpDalSegno);
  bar5.tripletFeel = alphaTab.model.TripletFeel.Triplet8th;
  const r = importScore(alphaTab, score, tuningFor);
  assert.ok(r.ok, !r.ok ? r.message : '');
  if (!r.ok) return;
  assert.deepEqual(r.losses, [
    '4 grace notes',
    '1 change to a triplet feel',
    '1 note shorter than a 32nd',
    '1 rest shorter than a 32nd',
  ]);
  assert.deepEqual(r.changes, [
    '1 ending for passes 1., 3. shown as a label, played on every pass',
    '1 ending for passes 2. shown as a label, played on every pass',
    '2 directions shown as labels, not played (Segno, D.S.)',
    '1 overfull bar given a time signature of its own',
  ]);
  assert.equal(r.notesLost, 5);
  // Past one line the notice says how much, and the help viewer's report lists every item.
  assert.equal(
    importNotice('song.gp5', r),
    'Opened song.gp5: track 1 of 1, "Bass"; 4 things left out (5 notes), 4 changed: Help in the palette lists them',
  );
  assert.deepEqual(importReport('song.gp5', r), {
    title: 'Import report: song.gp5',
    lines: [
      'Track 1 of 1, "Bass".',
      ...r.losses.map((l) => `Left out: ${l}`),
      ...r.changes.map((c) => `Changed: ${c}`),
    ],
  });
  const tex = drawsAndExports(r.doc);
  // Five bars as in the file: the first in 5/4, the second back in 4/4.
  const bars = texModel(tex).masterBars;
  assert.deepEqual(
    bars.map((b) => `${b.timeSignatureNumerator}/${b.timeSignatureDenominator}`),
    ['5/4', '4/4', '4/4', '4/4', '4/4'],
  );
  assert.equal(r.doc.tempo, 90);

  // No time signature holds a bar that ends off the 32nd grid: what starts past its end goes.
  const odd = texScore(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1)
    0.4.8{tu 3} 0.4.8{tu 3} 1.4.4 1.4.4 1.4.4 1.4.4 5.4.4 | 2.4.1 |`);
  assert.ok(odd.ok, !odd.ok ? odd.message : '');
  if (!odd.ok) return;
  assert.deepEqual([odd.losses, odd.changes, odd.notesLost], [['1 note past the end of an overfull bar'], [], 1]);
  const oddBars = texModel(drawsAndExports(odd.doc)).tracks[0].staves[0].bars;
  assert.deepEqual(
    oddBars.map((b) => b.voices[0].beats.flatMap((x) => x.notes.map((n) => n.fret))),
    [[0, 0, 1, 1, 1, 1], [2]],
  );

  // Time signatures a Document cannot hold are written as ones of the same length.
  const wide = texModel(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1) 0.4.4 0.4.4 | 1.4.1 1.4.1 |`);
  [wide.masterBars[0].timeSignatureNumerator, wide.masterBars[0].timeSignatureDenominator] = [32, 64];
  [wide.masterBars[1].timeSignatureNumerator, wide.masterBars[1].timeSignatureDenominator] = [40, 4];
  const fitted = importScore(alphaTab, wide, tuningFor);
  assert.ok(fitted.ok, !fitted.ok ? fitted.message : '');
  if (!fitted.ok) return;
  assert.deepEqual(fitted.changes, ['1 bar in 32/64 written in 2/4', '1 bar in 40/4 written in 20/2']);
  const fittedBars = texModel(drawsAndExports(fitted.doc)).masterBars;
  assert.deepEqual(
    fittedBars.map((b) => `${b.timeSignatureNumerator}/${b.timeSignatureDenominator}`),
    ['2/4', '20/2'],
  );
});

test('directions and endings the file plays otherwise are carried as section labels; first and last endings as endings', () => {
  const score = texModel(String.raw`\track "Bass" \instrument 33 \tuning(G2 D2 A1 E1)
    \section "Verse" 3.4.1 | \ro 3.4.1 | \ae (1 3) 5.4.1 | \ae (1 3) 5.4.1 | \ae (2) \rc 3 7.4.1 | 0.4.1 |
    \ro 3.4.1 | \ae (1 2) \rc 3 5.4.1 | \ae (3) 7.4.1 | 0.4.1 |`);
  const [verse, , , , , after] = score.masterBars;
  verse.addDirection(alphaTab.model.Direction.TargetSegno);
  after.addDirection(alphaTab.model.Direction.JumpDalSegnoAlCoda);
  after.addDirection(alphaTab.model.Direction.TargetFine);
  const r = importScore(alphaTab, score, tuningFor);
  assert.ok(r.ok, !r.ok ? r.message : '');
  if (!r.ok) return;
  assert.deepEqual(r.losses, []);
  assert.deepEqual(r.changes, [
    '1 ending for passes 1., 3. shown as a label, played on every pass',
    '1 ending for passes 2. shown as a label, played on every pass',
    '3 directions shown as labels, not played (Segno, D.S. al Coda, Fine)',
  ]);
  const { doc } = load(r.doc);
  const marks = doc.tracks[0].entries.map((e) => e.marks ?? null);
  assert.deepEqual(
    marks.map((m) => [m?.section?.label ?? '', m?.ending ?? '']),
    [
      ['Verse \u00b7 Segno', ''],
      ['', ''],
      ['1., 3.', ''],
      ['', ''],
      // A "2." that closes the repeat again is inside it, not after it.
      ['2.', ''],
      ['D.S. al Coda \u00b7 Fine', ''],
      ['', ''],
      ['', 'first'],
      ['', 'last'],
      ['', ''],
    ],
  );
  // The labels draw over their bars, ten bars as in the file.
  const bars = texModel(drawsAndExports(r.doc)).masterBars;
  assert.deepEqual(
    bars.map((b) => b.section?.text ?? ''),
    ['Verse \u00b7 Segno', '', '1., 3.', '', '2.', 'D.S. al Coda \u00b7 Fine', '', '', '', ''],
  );
});
