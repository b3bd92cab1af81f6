// Scores from other programs (Guitar Pro, MusicXML, Capella) as a Quillbar Document.
// The notation engine reads the file into its score model; this walks that model and
// keeps what our vocabulary holds, counting everything it leaves out so that the
// notice can name it. One track is taken, and only its first voice.
import type * as AlphaTab from '@coderline/alphatab';
import { documentLimits } from '../base/document_limits';
import { countBarMarks, countBeatMarks, directionNames, Losses } from './import_losses';
import { chooseTrack, noTrackMessage, pitchName, type ChosenTrack, type TuningFor } from './import_tracks';

type AT = typeof AlphaTab;
type Model = AlphaTab.model.Score;

const WHOLE = 13440;
const PLAIN: [number, boolean][] = [
  [1, true],
  [1, false],
  [2, true],
  [2, false],
  [4, true],
  [4, false],
  [8, true],
  [8, false],
  [16, true],
  [16, false],
  [32, true],
  [32, false],
];

/** The Document records as stored (the document file's `doc`). */
export interface NoteRecord {
  string: number;
  fret: number;
  tech: string[];
  tied?: true;
  bend?: number;
  respell?: true;
  lf?: number;
  rf?: string;
}
export interface Change {
  timeSignature?: [number, number];
  keySignature?: number;
  tempo?: number;
}
export interface MarksRecord {
  section?: { label: string; newLine: boolean } & Change;
  change?: Change;
  repeatStart?: true;
  repeatEnd?: number;
  ending?: 'first' | 'last';
}
export interface EntryRecord {
  notes: NoteRecord[];
  duration: number;
  dotted?: true;
  triplet?: true;
  tuplet?: number;
  barRepeat?: number;
  marks?: MarksRecord;
}
export interface TuningRecord {
  id: string;
  name: string;
  instrument: string;
  family: string;
  strings: { slot: string; pitch: number }[];
}
export interface DocumentRecord {
  version: 1;
  timeSignature: [number, number];
  keySignature: number;
  tempo: number;
  pickupTicks: number;
  tracks: { name: string; tuning: TuningRecord; capo: number; entries: EntryRecord[] }[];
}

export type { TuningFor } from './import_tracks';

export type ImportResult =
  | {
      ok: true;
      doc: DocumentRecord;
      track: number;
      /** The staff of that track the strings were read from. */
      staff: number;
      tracks: number;
      trackName: string;
      losses: string[];
      /** What is kept, but not as the file has it. */
      changes: string[];
      /** How many of the track's notes the Document does not hold (every one is named in `losses`). */
      notesLost: number;
    }
  | { ok: false; message: string };

/** The extensions Open hands to the notation engine instead of the document reader. */
export const SCORE_EXTENSIONS = ['gp3', 'gp4', 'gp5', 'gpx', 'gp', 'musicxml', 'xml', 'mxl', 'capx'];

export function isScorePath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') && SCORE_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

type Opened = {
  track: number;
  tracks: number;
  trackName: string;
  losses: string[];
  changes?: string[];
  notesLost?: number;
};

// A notice longer than this names how much was left out and where the full list is.
const NOTICE_LENGTH = 110;

/**
 * "Opened riff.gp: track 2 of 5, "Bass"; left out 3 grace notes, 2 notes in a second voice",
 * or, past one line, "Opened riff.gp: track 2 of 5, "Bass"; 9 things left out (24 notes),
 * 2 changed: Help in the palette lists them" (the import report there lists every item).
 * A file that does not open: "Couldn't open riff.gp: its tracks are …".
 */
export function importNotice(fileName: string, r: { ok: false; message: string } | ({ ok?: true } & Opened)): string {
  if (r.ok === false) return `Couldn't open ${fileName}: ${r.message}`;
  const head = `Opened ${fileName}: track ${r.track + 1} of ${r.tracks}, "${r.trackName}"`;
  const changes = r.changes ?? [];
  const left = r.losses.length ? `; left out ${r.losses.join(', ')}` : '';
  const changed = changes.length ? `; changed ${changes.join(', ')}` : '';
  if (head.length + left.length + changed.length <= NOTICE_LENGTH) return head + left + changed;
  const notes = r.notesLost ? ` (${r.notesLost} note${r.notesLost === 1 ? '' : 's'})` : '';
  const parts = [
    ...(r.losses.length ? [`${r.losses.length} thing${r.losses.length === 1 ? '' : 's'} left out${notes}`] : []),
    ...(changes.length ? [`${changes.length} changed`] : []),
  ];
  return `${head}; ${parts.join(', ')}: Help in the palette lists them`;
}

/** The import report the help viewer shows: what was taken, then every loss and change. */
export function importReport(fileName: string, r: { ok?: true } & Opened): { title: string; lines: string[] } {
  const lines = [`Track ${r.track + 1} of ${r.tracks}, "${r.trackName}".`];
  if (!r.losses.length && !r.changes?.length) lines.push('Everything in the track was kept.');
  for (const l of r.losses) lines.push(`Left out: ${l}`);
  for (const c of r.changes ?? []) lines.push(`Changed: ${c}`);
  return { title: `Import report: ${fileName}`, lines };
}

function entryTicks(e: EntryRecord): number {
  let t = WHOLE / e.duration;
  if (e.dotted) t = (t * 3) / 2;
  if (e.triplet) t = (t * 2) / 3;
  else if (e.tuplet) t = (t * 4) / e.tuplet;
  return Math.floor(t + 0.5);
}

/** Rests that fill `ticks`, longest first; what no 32nd can fill is left. */
function restsFor(ticks: number): EntryRecord[] {
  const out: EntryRecord[] = [];
  for (const [duration, dotted] of PLAIN) {
    const len = dotted ? (WHOLE / duration) * 1.5 : WHOLE / duration;
    while (ticks >= len) {
      out.push(dotted ? { notes: [], duration, dotted: true } : { notes: [], duration });
      ticks -= len;
    }
  }
  return out;
}

// The plain values our bars split an entry into at a barline, longest first.
const PLAIN_TICKS = PLAIN.map(([d, dotted]) => ((WHOLE / d) * (dotted ? 3 : 2)) / 2);
const writablePlain = (ticks: number) => PLAIN_TICKS.reduce((left, t) => left % t, ticks) === 0;

/**
 * The shortest time signature of up to 32 beats that holds `ticks`, in the bar's own unit
 * if one does, and the rest that fills it out (0 when it fits exactly); null if none does.
 */
function signatureFor(ticks: number, unit: number): { ts: [number, number]; rest: number } | null {
  let best: { ts: [number, number]; rest: number } | null = null;
  for (const u of [unit, 32, 16, 8, 4, 2, 1]) {
    const beats = Math.ceil((ticks * u) / WHOLE);
    const rest = (beats * WHOLE) / u - ticks;
    if (beats > 32 || !writablePlain(rest)) continue;
    if (!best || rest < best.rest) best = { ts: [beats, u], rest };
  }
  return best;
}

/**
 * Whether our bars keep an entry whole where it crosses the barline (`room` ticks before
 * it) rather than tie it over: a tuplet, or a length whose parts no plain values write.
 */
function keptWhole(e: EntryRecord, room: number, capacity: number): boolean {
  if (e.triplet || e.tuplet) return true;
  const rest = entryTicks(e) - room;
  if (!writablePlain(room)) return true;
  if (rest >= capacity && !writablePlain(capacity)) return true;
  return !writablePlain(rest % capacity);
}

const BENDS = [1, 2, 4, 6, 8];
const notesIn = (beats: AlphaTab.model.Beat[]) => beats.reduce((n, b) => n + (b.isRest ? 0 : b.notes.length), 0);
const beatsOf = (bar: AlphaTab.model.Bar | undefined) =>
  (bar?.voices ?? []).map((v) => v.beats.filter((b) => !b.isEmpty));

/** Guitar Pro 3 to 5 files: their tracks, with tunings, come before any bar. */
const isGp3To5 = (bytes: Uint8Array) =>
  new TextDecoder('latin1').decode(bytes.subarray(1, 19)) === 'FICHIER GUITAR PRO';

/**
 * Reads a file with the notation engine's importers; a file they refuse answers the reason.
 * Only one track is taken, and the engine's readers spend most of a long song of many
 * tracks on the others: keeping every beat of every track (collecting the garbage of a
 * score that size is most of the reading), then working out each track's beats for
 * drawing and playing. So the track is chosen as soon as the tracks are known, which in
 * Guitar Pro 3 to 5 is before the first bar: the other tracks' beats are read past and
 * not kept, and only the chosen track is finished. A file with no track for us is read
 * and finished whole, as its refusal describes every track.
 */
export function importScoreFile(at: AT, bytes: Uint8Array, tuningFor: TuningFor): ImportResult {
  let score: Model;
  const t0 = performance.now();
  const scoreProto = at.model.Score.prototype;
  const voiceProto = at.model.Voice.prototype;
  const [finishAll, addBeat] = [scoreProto.finish, voiceProto.addBeat];
  let found: ChosenTrack | null | undefined;
  if (isGp3To5(bytes))
    voiceProto.addBeat = function (this: AlphaTab.model.Voice, beat: AlphaTab.model.Beat) {
      const track = this.bar?.staff?.track;
      if (track) found ??= chooseTrack(track.score, tuningFor);
      if (!track || !found || found.index === track.index || beat.isEmpty) return addBeat.call(this, beat);
      // Read past: the reader may still look from the beat to its bar.
      beat.voice = this;
      beat.index = this.beats.length;
    };
  scoreProto.finish = function (this: Model, settings: AlphaTab.Settings) {
    found ??= chooseTrack(this, tuningFor);
    if (!found) return finishAll.call(this, settings);
    const shared = new Map<string, unknown>();
    this.tracks[found.index].finish(settings, shared);
    for (const mb of this.masterBars) mb.finish(shared);
  };
  try {
    score = at.importer.ScoreLoader.loadScoreFromBytes(bytes, new at.Settings());
    performance.measure('open reader', { start: t0 });
  } catch (e) {
    const why = e instanceof Error ? e.message : String(e);
    return { ok: false, message: `it isn't a score the notation engine can read (${why})` };
  } finally {
    [scoreProto.finish, voiceProto.addBeat] = [finishAll, addBeat];
  }
  const t1 = performance.now();
  const r = importScore(at, score, tuningFor);
  performance.measure('open walk', { start: t1 });
  return r;
}

/** Where an entry's marks carry a change: in its section when it has one. */
function addChange(marks: MarksRecord, change: Change): void {
  if (marks.section) Object.assign(marks.section, change);
  else marks.change = { ...marks.change, ...change };
}

export function importScore(at: AT, score: Model, tuningFor: TuningFor): ImportResult {
  const m = at.model;
  const found = chooseTrack(score, tuningFor);
  if (!found) return { ok: false, message: noTrackMessage(score) };
  const { index, tuning, untuned, octaves } = found;
  const track = score.tracks[index];
  const staff = track.staves[found.staff];
  const strings = tuning.strings.length;
  const losses = new Losses();
  const { maxCapo, minTempo, maxTempo } = documentLimits();

  // Another staff of the track is named when it holds other music than the one taken
  // (a notation staff over the tablature holds the same notes).
  const counted = (s: AlphaTab.model.Staff) =>
    s.bars.reduce(
      (n, b) =>
        n +
        beatsOf(b)
          .flat()
          .reduce((k, x) => k + (x.isRest ? 0 : x.notes.length), 0),
      0,
    );
  const taken = counted(staff);
  for (const other of track.staves)
    if (other !== staff && counted(other) !== taken)
      losses.notes('staff', 'note on another staff', 'notes on other staves', counted(other));

  if (octaves) {
    const low = tuning.strings.map((s) => pitchName(s.pitch - 12 * octaves)).join(' ');
    const by = `${Math.abs(octaves)} octave${Math.abs(octaves) > 1 ? 's' : ''} ${octaves > 0 ? 'up' : 'down'}`;
    losses.changed('tuning', `a tuning the score can't write (${low}) moved ${by}`, '', 0);
  }
  const capo = staff.capo >= 0 && staff.capo <= maxCapo ? staff.capo : 0;
  if (capo !== staff.capo) losses.once(`a capo at fret ${staff.capo}`);
  // The engine's string numbers (1 = lowest) as ours (0 = lowest), past the strings without a tuning.
  const stringOf = (n: number): number | null =>
    untuned.includes(n) ? null : n - 1 - untuned.filter((u) => u < n).length;

  // A tempo beyond a Document's range is brought in and named, not refused.
  const inRange = (bpm: number): number => {
    const kept = Math.max(minTempo, Math.min(maxTempo, bpm));
    if (kept !== bpm) losses.once(`a tempo of ${bpm} (played at ${kept})`);
    return kept;
  };
  // The tempo a bar starts with. Readers may store the start's tempo more than once: only a
  // different tempo after the start is a change inside the bar.
  const tempoOf = (mb: AlphaTab.model.MasterBar): number | null => {
    const list = [...(mb.tempoAutomations ?? [])].sort((a, b) => a.ratioPosition - b.ratioPosition);
    if (!list.length) return null;
    const atStart = list.filter((a) => a.ratioPosition <= 0);
    let last = Math.round((atStart.length ? atStart[atStart.length - 1] : list[0]).value);
    for (const a of list.slice(atStart.length || 1)) {
      const bpm = Math.round(a.value);
      if (bpm !== last) losses.add('tempo', 'tempo change inside a bar', 'tempo changes inside bars');
      last = bpm;
    }
    return inRange(Math.round((atStart.length ? atStart[atStart.length - 1] : list[0]).value));
  };

  // A time signature a Document cannot hold (more than 32 beats, a unit past the 32nd) is
  // written as one of the same length where one exists, else the nearest it holds; named.
  const signatureOf = (mb: AlphaTab.model.MasterBar): [number, number] => {
    const [beats, unit] = [mb.timeSignatureNumerator, mb.timeSignatureDenominator];
    if (beats >= 1 && beats <= 32 && [1, 2, 4, 8, 16, 32].includes(unit)) return [beats, unit];
    const same = beats > 0 && unit > 0 ? signatureFor((WHOLE * beats) / unit, 4) : null;
    const kept: [number, number] =
      same && same.rest === 0
        ? same.ts
        : [Math.max(1, Math.min(32, beats)), unit > 32 ? 32 : unit < 1 ? 4 : 2 ** Math.round(Math.log2(unit))];
    losses.changed(
      `ts ${beats}/${unit}`,
      `bar in ${beats}/${unit} written in ${kept[0]}/${kept[1]}`,
      `bars in ${beats}/${unit} written in ${kept[0]}/${kept[1]}`,
    );
    return kept;
  };

  const first = score.masterBars[0];
  let ts = signatureOf(first);
  let key = Math.max(-7, Math.min(7, first.keySignature as number));
  let tempo = tempoOf(first) ?? inRange(Math.round(score.tempo));
  // The file's tempo, which ours follows a bar late where no entry can carry the change.
  let fileTempo = tempo;
  const doc: DocumentRecord = {
    version: 1,
    timeSignature: ts,
    keySignature: key,
    tempo,
    pickupTicks: 0,
    tracks: [
      {
        name: track.name.replace(/\s+/g, ' ').trim() || (tuning.instrument === 'bass' ? 'Bass' : 'Guitar'),
        tuning,
        capo,
        entries: [],
      },
    ],
  };

  type BarOut = {
    entries: EntryRecord[];
    fill: number;
    capacity: number;
    ts: [number, number];
    startsOwnBar: boolean;
    marks: MarksRecord;
  };
  const bars: BarOut[] = [];
  // A Document plays forte throughout: a dynamic is lost where the notes leave forte or change again.
  let dynamic = m.DynamicValue.F;

  const endings = endingsOf(score.masterBars, losses);
  score.masterBars.forEach((mb, i) => {
    const running = { ts, key, tempo };
    const marks: MarksRecord = {};
    const change: Change = {};
    if (i > 0) {
      const nextTs = signatureOf(mb);
      if (nextTs[0] !== ts[0] || nextTs[1] !== ts[1]) change.timeSignature = ts = nextTs;
      const nextKey = Math.max(-7, Math.min(7, mb.keySignature as number));
      if (nextKey !== key) change.keySignature = key = nextKey;
      fileTempo = tempoOf(mb) ?? fileTempo;
      if (fileTempo !== tempo) change.tempo = tempo = fileTempo;
    }
    countBarMarks(at, mb, score.masterBars[i - 1] ?? null, losses);
    // Directions and the numbers of an ending we cannot play as the file does are shown
    // as the bar's section label, so that the printed score still says them.
    const directions = directionNames(mb);
    const label = [
      mb.section ? mb.section.text.trim() || mb.section.marker.trim() || `Section ${i + 1}` : '',
      endings[i]?.label ?? '',
      ...directions,
    ].filter((t) => t !== '');
    if (label.length) marks.section = { label: label.join(' \u00b7 '), newLine: false, ...change };
    else if (Object.keys(change).length) marks.change = change;
    if (mb.isRepeatStart) marks.repeatStart = true;
    if (mb.repeatCount > 0) {
      marks.repeatEnd = repeatEndOf(mb);
      if (marks.repeatEnd !== mb.repeatCount)
        losses.once(`a repeat played ${mb.repeatCount} times (played ${marks.repeatEnd})`);
    }
    if (endings[i]?.ending) marks.ending = endings[i]!.ending;

    const bar = staff.bars[i];
    if (bar?.simileMark !== m.SimileMark.SecondOfDouble)
      for (const d of directions)
        losses.named(
          'direction',
          'direction shown as a label, not played',
          'directions shown as labels, not played',
          d,
          true,
        );
    const capacity = (WHOLE * ts[0]) / ts[1];
    const out: BarOut = { entries: [], fill: 0, capacity, ts, startsOwnBar: !!marks.section || !!marks.change, marks };
    bars.push(out);
    if (!bar) return;
    const voices = beatsOf(bar);
    losses.notes('voice', 'note in a second voice', 'notes in other voices', notesIn(voices.slice(1).flat()));
    if (bar.simileMark === m.SimileMark.Simple || bar.simileMark === m.SimileMark.FirstOfDouble) {
      out.entries.push({ notes: [], duration: 1, barRepeat: bar.simileMark === m.SimileMark.Simple ? 1 : 2 });
      out.fill = capacity;
      out.startsOwnBar = true;
      return;
    }
    if (bar.simileMark === m.SimileMark.SecondOfDouble) {
      // No entry of ours begins in the second bar of a two-bar repeat, so nothing can mark it:
      // its marks are left out, and a change of time, key or tempo waits for the next bar.
      for (const d of directions) losses.named('direction', 'direction', 'directions', d);
      for (const k of Object.keys(marks))
        if (k !== 'section' || mb.section || endings[i]?.label)
          losses.add(
            'simile mark',
            'mark on the second bar of a two-bar repeat',
            'marks on second bars of two-bar repeats',
          );
      ({ ts, key, tempo } = running);
      out.marks = {};
      out.fill = capacity;
      out.startsOwnBar = true;
      return;
    }
    const beats = voices[0] ?? [];
    // A lone whole rest in a bar too short for it is that bar's rest.
    const lone = beats.length === 1 && beats[0].isRest && beats[0].duration === m.Duration.Whole && beats[0].dots === 0;
    if (lone && capacity < WHOLE && beats[0].tupletNumerator <= 1) return;
    for (const beat of beats) {
      if (!beat.isRest && beat.dynamics !== dynamic) {
        losses.add('dynamic', 'dynamic');
        dynamic = beat.dynamics;
      }
      const e = entryOf(at, beat, stringOf, strings, key, losses);
      if (!e) continue;
      out.entries.push(e);
      out.fill += entryTicks(e);
    }
  });

  // A bar that holds more than its time signature keeps its barline where the file has it.
  // Our bars overflow by themselves only where the last entry cannot be split at the
  // barline; any other overfull bar gets a time signature of its own, and the next bar
  // changes back. Where no signature fits (tuplets off the 32nd grid), the entries past
  // the bar's end are left out.
  bars.forEach((bar, i) => {
    if (bar.fill <= bar.capacity) return;
    const ticks = bar.entries.map(entryTicks);
    const lastStart = bar.fill - ticks[ticks.length - 1];
    if (
      lastStart < bar.capacity &&
      keptWhole(bar.entries[bar.entries.length - 1], bar.capacity - lastStart, bar.capacity)
    )
      return;
    const own = signatureFor(bar.fill, bar.ts[1]);
    if (own) {
      losses.changed(
        'overfull',
        'overfull bar given a time signature of its own',
        'overfull bars given time signatures of their own',
      );
      if (own.rest) losses.changed('padded', 'rest added to fill one out', 'rests added to fill them out');
      addChange(bar.marks, { timeSignature: own.ts });
      bar.startsOwnBar = true;
      bar.entries.push(...restsFor(own.rest));
      const next = bars[i + 1];
      if (next && !next.marks.section?.timeSignature && !next.marks.change?.timeSignature) {
        addChange(next.marks, { timeSignature: next.ts });
        next.startsOwnBar = true;
      }
      bar.capacity = bar.fill = bar.fill + own.rest;
      return;
    }
    let at = 0;
    const kept: EntryRecord[] = [];
    for (const [k, e] of bar.entries.entries()) {
      if (at >= bar.capacity) break;
      if (at + ticks[k] > bar.capacity && !keptWhole(e, bar.capacity - at, bar.capacity)) break;
      kept.push(e);
      at += ticks[k];
    }
    const gone = bar.entries.slice(kept.length).reduce((n, e) => n + e.notes.length, 0);
    losses.notes('past end', 'note past the end of an overfull bar', 'notes past the ends of overfull bars', gone);
    bar.entries = kept;
    bar.fill = at;
  });

  // A short first bar is the pickup; any other short bar is filled with rests, unless the
  // bar after it starts a bar of its own anyway (a section, change or bar-repeat sign).
  const entries = doc.tracks[0].entries;
  bars.forEach((bar, i) => {
    if (bar.fill === 0 && bar.entries.length === 0 && i === bars.length - 1 && Object.keys(bar.marks).length === 0)
      return;
    const last = i === bars.length - 1;
    const nextOwn = !last && bars[i + 1].startsOwnBar;
    const pickup = i === 0 && bars.length > 1 && (score.masterBars[0].isAnacrusis || !nextOwn);
    if (pickup && bar.fill > 0 && bar.fill < bar.capacity) {
      doc.pickupTicks = bar.fill;
    } else if (bar.fill < bar.capacity && (bar.entries.length === 0 || !(last || nextOwn))) {
      const rests = restsFor(bar.capacity - bar.fill);
      bar.entries.push(...rests);
      // What no rest can fill (a part of a tuplet) would pull the next bar's first entries
      // into this one: the next bar restates its time signature to start a bar of its own.
      if (!last && bar.fill + rests.reduce((n, e) => n + entryTicks(e), 0) < bar.capacity) {
        const next = bars[i + 1];
        if (!next.marks.section?.timeSignature && !next.marks.change?.timeSignature)
          addChange(next.marks, { timeSignature: next.ts });
        next.startsOwnBar = true;
      }
    }
    if (Object.keys(bar.marks).length && bar.entries.length)
      bar.entries[0].marks = { ...bar.marks, ...bar.entries[0].marks };
    entries.push(...bar.entries);
  });
  // The first bar's own time signature is the Document's.
  const opening = entries[0]?.marks?.change?.timeSignature ?? entries[0]?.marks?.section?.timeSignature;
  if (opening && doc.pickupTicks === 0) {
    doc.timeSignature = opening;
    if (entries[0].marks!.change) {
      delete entries[0].marks!.change.timeSignature;
      if (!Object.keys(entries[0].marks!.change).length) delete entries[0].marks!.change;
    } else delete entries[0].marks!.section!.timeSignature;
  }
  return {
    ok: true,
    doc,
    track: index,
    staff: found.staff,
    tracks: score.tracks.length,
    trackName: doc.tracks[0].name,
    losses: losses.texts(),
    changes: losses.changes(),
    notesLost: losses.notesLost,
  };
}

/** The times a Document plays the repeat a bar closes (2 to 99); the file may say more. */
const repeatEndOf = (mb: AlphaTab.model.MasterBar): number => Math.max(2, Math.min(99, mb.repeatCount));

/** Which passes of a repeat an ending's bits name, as "1., 3.". */
const passes = (bits: number) =>
  [...Array(31).keys()]
    .filter((k) => bits & (1 << k))
    .map((k) => `${k + 1}.`)
    .join(', ');

/**
 * A Document's first ending is numbered 1 to count − 1 of the repeat around it and played
 * on every pass but the last; its last ending carries the count of the repeat before it and
 * is played on the pass after (the file's "1." or "1., 2." and "2." or "3."). An ending whose
 * numbers match neither where it stands ("1., 3." then "2.", or a "2." inside the repeat)
 * keeps its numbers as a label on its first bar and is played on every pass, named.
 */
function endingsOf(
  bars: AlphaTab.model.MasterBar[],
  losses: Losses,
): ({ ending?: 'first' | 'last'; label?: string } | null)[] {
  // The repeats as the Document reads them back from the marks made below.
  const repeats: { start: number; end: number; count: number }[] = [];
  let start = -1;
  bars.forEach((mb, i) => {
    if (mb.isRepeatStart) start = i;
    if (mb.repeatCount > 0) {
      repeats.push({ start: Math.max(start, 0), end: i, count: repeatEndOf(mb) });
      start = -1;
    }
  });
  // The bits of passes 1..n; none past what an ending's bits can hold.
  const upTo = (n: number) => (n >= 1 && n <= 31 ? 2 ** n - 1 : -1);
  return bars.map((mb, i) => {
    const bits = mb.alternateEndings;
    if (!bits) return null;
    const around = repeats.find((r) => r.start <= i && r.end >= i);
    if (around && bits === upTo(around.count - 1)) return { ending: 'first' };
    const before = repeats.filter((r) => r.end < i).at(-1);
    if (before && bits === upTo(before.count) - upTo(before.count - 1)) return { ending: 'last' };
    // One ending is the bars in a row with the same numbers: the label goes on its first.
    if (bars[i - 1]?.alternateEndings === bits && bars[i - 1].repeatCount <= 0) return {};
    const p = passes(bits);
    losses.changed(
      `ending ${bits}`,
      `ending for passes ${p} shown as a label, played on every pass`,
      `endings for passes ${p} shown as labels, played on every pass`,
    );
    return { label: p };
  });
}

function entryOf(
  at: AT,
  beat: AlphaTab.model.Beat,
  stringOf: (n: number) => number | null,
  strings: number,
  key: number,
  losses: Losses,
): EntryRecord | null {
  const m = at.model;
  countBeatMarks(at, beat, losses);
  const notes = beat.isRest ? 0 : beat.notes.length;
  if (beat.graceType !== m.GraceType.None) {
    losses.notes('grace', 'grace note', 'grace notes', notes);
    return null;
  }
  const duration = beat.duration as number;
  if (![1, 2, 4, 8, 16, 32].includes(duration)) {
    const shorter = duration > 32;
    if (beat.isRest)
      losses.add(
        `rest ${shorter}`,
        shorter ? 'rest shorter than a 32nd' : 'rest longer than a whole',
        shorter ? 'rests shorter than a 32nd' : 'rests longer than a whole',
      );
    else
      losses.notes(
        `duration ${shorter}`,
        shorter ? 'note shorter than a 32nd' : 'note longer than a whole',
        shorter ? 'notes shorter than a 32nd' : 'notes longer than a whole',
        notes,
      );
    return null;
  }
  const e: EntryRecord = { notes: [], duration };
  if (beat.dots >= 1) e.dotted = true;
  if (beat.dots > 1) losses.add('dots', 'double dot');
  const num = beat.tupletNumerator,
    den = beat.tupletDenominator;
  if (num > 1 && !(num === den)) {
    if (num === 3 && den === 2) e.triplet = true;
    else if ((num === 5 || num === 6 || num === 7) && den === 4) e.tuplet = num;
    else losses.add(`tuplet ${num}`, `tuplet of ${num}`, `tuplets of ${num}`);
  }
  if (beat.isRest) return e;

  const { maxFret } = documentLimits();
  const used = new Set<number>();
  for (const n of beat.notes) {
    const string = n.string > 0 ? stringOf(n.string) : null;
    if (string === null || string >= strings || used.has(string) || n.fret < 0) {
      losses.notes('string', 'note off the strings', 'notes off the strings', 1);
      continue;
    }
    if (n.fret > maxFret) {
      losses.notes('fret', `note above fret ${maxFret}`, `notes above fret ${maxFret}`, 1);
      continue;
    }
    used.add(string);
    e.notes.push(noteOf(at, n, beat, string, key, losses));
  }
  e.notes.sort((a, b) => a.string - b.string);
  return e;
}
function noteOf(
  at: AT,
  n: AlphaTab.model.Note,
  beat: AlphaTab.model.Beat,
  string: number,
  key: number,
  losses: Losses,
): NoteRecord {
  const m = at.model;
  const tech: string[] = [];
  const out: NoteRecord = { string, fret: n.fret, tech };
  if (n.isTieDestination) out.tied = true;
  if (n.isHammerPullOrigin) tech.push('legato');
  if (n.slideOutType === m.SlideOutType.Legato || n.slideOutType === m.SlideOutType.Shift) tech.push('slide');
  else if (n.slideOutType !== m.SlideOutType.None)
    losses.add('slide out', 'slide out of a note', 'slides out of notes');
  if (n.slideInType !== m.SlideInType.None) losses.add('slide in', 'slide into a note', 'slides into notes');
  if (n.isGhost) tech.push('ghost');
  if (n.vibrato !== m.VibratoType.None) tech.push('vibrato');
  if (n.harmonicType === m.HarmonicType.Natural) tech.push('harmonic');
  else if (n.harmonicType !== m.HarmonicType.None) losses.add('harmonic', 'artificial harmonic');
  if (n.accentuated !== m.AccentuationType.None) tech.push('accent');
  if (n.isPalmMute) tech.push('palmMute');
  if (n.isLetRing) tech.push('letRing');
  if (n.isDead) tech.push('dead');
  if (beat.slap) tech.push('slap');
  if (beat.pop) tech.push('pop');
  if (n.hasBend && n.bendPoints) {
    const peak = Math.max(...n.bendPoints.map((p) => p.value));
    if (peak > 0) {
      tech.push('bend');
      const size = BENDS.reduce((best, b) => (Math.abs(b - peak) < Math.abs(best - peak) ? b : best));
      if (size !== peak) losses.add('bend size', 'bend of another size', 'bends of other sizes');
      if (size !== 4) out.bend = size;
      if (n.bendPoints.some((p, i) => i > 0 && p.value < n.bendPoints![i - 1].value))
        losses.add('release', 'bend release');
    }
  }
  tech.sort();
  // Respelled: the accidental the key would not choose (flats in flat keys, else sharps).
  const forced = n.accidentalMode;
  if (
    (key < 0 && forced === m.NoteAccidentalMode.ForceSharp) ||
    (key >= 0 && forced === m.NoteAccidentalMode.ForceFlat)
  ) {
    out.respell = true;
  }
  if (n.leftHandFinger >= m.Fingers.IndexFinger) out.lf = n.leftHandFinger;
  else if (n.leftHandFinger === m.Fingers.Thumb) losses.add('thumb', 'left-hand thumb');
  if (n.rightHandFinger >= m.Fingers.Thumb) out.rf = documentLimits().pluckingFingers[n.rightHandFinger];
  return out;
}
