// Scores from other programs (Guitar Pro, MusicXML, Capella) as a Quillbar Document.
// The notation engine reads the file into its score model; this walks that model and
// keeps what our vocabulary holds, counting everything it leaves out so that the
// notice can name it. One track is taken, and only its first voice.
import type * as AlphaTab from '@coderline/alphatab';

type AT = typeof AlphaTab;
type Model = AlphaTab.model.Score;

const WHOLE = 13440;
// The highest fret and capo a Document holds (the fret keys with Caps Lock reach 24).
const MAX_FRET = 24;
const MAX_CAPO = MAX_FRET - 1;
const MIN_TEMPO = 20;
const MAX_TEMPO = 400;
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

/** The preset with these pitches (lowest first), else a custom tuning; null when none fits. */
export type TuningFor = (instrument: 'bass' | 'guitar', pitches: number[]) => TuningRecord | null;

export type ImportResult =
  | { ok: true; doc: DocumentRecord; track: number; tracks: number; trackName: string; losses: string[] }
  | { ok: false; message: string };

export const NO_FRETTED_TRACK = 'it has no bass or guitar track with 4 to 8 strings';

/** The extensions Open hands to the notation engine instead of the document reader. */
export const SCORE_EXTENSIONS = ['gp3', 'gp4', 'gp5', 'gpx', 'gp', 'musicxml', 'xml', 'mxl', 'capx'];

export function isScorePath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') && SCORE_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

/** "Opened riff.gp: track 2 of 5, "Bass"; left out grace notes, a second voice". */
export function importNotice(
  fileName: string,
  r: { track: number; tracks: number; trackName: string; losses: string[] },
): string {
  const left = r.losses.length ? `; left out ${r.losses.join(', ')}` : '';
  return `Opened ${fileName}: track ${r.track + 1} of ${r.tracks}, "${r.trackName}"${left}`;
}

/** Tallies what is left out, in the order first met. */
class Losses {
  private counts = new Map<string, { n: number; one: string; many: string }>();
  /** One more of a counted kind: "1 grace note", "3 grace notes". */
  add(key: string, one: string, many = `${one}s`): void {
    const c = this.counts.get(key);
    if (c) c.n++;
    else this.counts.set(key, { n: 1, one, many });
  }
  /** A loss named without a count ("a second voice"). */
  once(text: string): void {
    this.counts.set(text, { n: 0, one: text, many: text });
  }
  texts(): string[] {
    return [...this.counts.values()].map((c) => (c.n === 0 ? c.one : c.n === 1 ? `1 ${c.one}` : `${c.n} ${c.many}`));
  }
}

/** Bass or guitar by the track's General MIDI program; percussion and every other instrument are not ours. */
function instrumentOf(track: AlphaTab.model.Track): 'bass' | 'guitar' | null {
  if (track.staves[0]?.isPercussion) return null;
  const program = track.playbackInfo.program;
  if (program >= 32 && program <= 39) return 'bass';
  if (program >= 24 && program <= 31) return 'guitar';
  // 0 is a piano, but also what the engine reports when a file names no program (a MusicXML
  // part without a linked MIDI instrument): then the part's name must say what it is.
  if (program === 0) {
    if (/\bbass\b/i.test(track.name)) return 'bass';
    if (/\b(guitar|gtr)/i.test(track.name)) return 'guitar';
  }
  return null;
}

/**
 * The first bass or guitar track with 4 to 8 strings whose tuning we can hold. Guitar Pro
 * files store a tuning on every track, keyboards and voices too, so the program decides.
 */
function frettedTrack(score: Model, tuningFor: TuningFor): { index: number; tuning: TuningRecord } | null {
  for (const [index, track] of score.tracks.entries()) {
    const instrument = instrumentOf(track);
    const n = track.staves[0]?.tuning.length ?? 0;
    if (!instrument || n < 4 || n > 8) continue;
    // The engine lists strings highest first; ours go lowest first.
    const tuning = tuningFor(instrument, [...track.staves[0].tuning].reverse());
    if (tuning) return { index, tuning };
  }
  return null;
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

const BENDS = [1, 2, 4, 6, 8];

/** Reads a file with the notation engine's importers; a file they refuse answers the reason. */
export function importScoreFile(at: AT, bytes: Uint8Array, tuningFor: TuningFor): ImportResult {
  let score: Model;
  try {
    score = at.importer.ScoreLoader.loadScoreFromBytes(bytes, new at.Settings());
  } catch (e) {
    const why = e instanceof Error ? e.message : String(e);
    return { ok: false, message: `it isn't a score the notation engine can read (${why})` };
  }
  return importScore(at, score, tuningFor);
}

export function importScore(at: AT, score: Model, tuningFor: TuningFor): ImportResult {
  const m = at.model;
  const found = frettedTrack(score, tuningFor);
  if (!found) return { ok: false, message: NO_FRETTED_TRACK };
  const { index, tuning } = found;
  const track = score.tracks[index];
  const staff = track.staves[0];
  const strings = staff.tuning.length;
  const losses = new Losses();
  if (track.staves.length > 1) losses.once('a second staff');
  const capo = staff.capo >= 0 && staff.capo <= MAX_CAPO ? staff.capo : 0;
  if (capo !== staff.capo) losses.once(`a capo at fret ${staff.capo}`);

  // A Document's tempo runs from 20 to 400: one beyond is brought in and named, not refused.
  const inRange = (bpm: number): number => {
    const kept = Math.max(MIN_TEMPO, Math.min(MAX_TEMPO, bpm));
    if (kept !== bpm) losses.once(`a tempo of ${bpm} (played at ${kept})`);
    return kept;
  };
  const tempoOf = (mb: AlphaTab.model.MasterBar): number | null => {
    const list = mb.tempoAutomations ?? [];
    if (list.length > 1) losses.add('tempo', 'tempo change inside a bar', 'tempo changes inside bars');
    return list.length ? inRange(Math.round(list[0].value)) : null;
  };

  const first = score.masterBars[0];
  let ts: [number, number] = [first.timeSignatureNumerator, first.timeSignatureDenominator];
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

  type BarOut = { entries: EntryRecord[]; fill: number; capacity: number; startsOwnBar: boolean; marks: MarksRecord };
  const bars: BarOut[] = [];
  let secondVoice = false;
  // A Document plays forte throughout: a dynamic is lost where the notes leave forte or change again.
  let dynamic = m.DynamicValue.F;

  score.masterBars.forEach((mb, i) => {
    const running = { ts, key, tempo };
    const marks: MarksRecord = {};
    const change: Change = {};
    if (i > 0) {
      const nextTs: [number, number] = [mb.timeSignatureNumerator, mb.timeSignatureDenominator];
      if (nextTs[0] !== ts[0] || nextTs[1] !== ts[1]) change.timeSignature = ts = nextTs;
      const nextKey = Math.max(-7, Math.min(7, mb.keySignature as number));
      if (nextKey !== key) change.keySignature = key = nextKey;
      fileTempo = tempoOf(mb) ?? fileTempo;
      if (fileTempo !== tempo) change.tempo = tempo = fileTempo;
    }
    if (mb.section)
      marks.section = { label: mb.section.text || mb.section.marker || `Section ${i + 1}`, newLine: false, ...change };
    else if (Object.keys(change).length) marks.change = change;
    if (mb.isRepeatStart) marks.repeatStart = true;
    if (mb.repeatCount > 0) marks.repeatEnd = Math.max(2, Math.min(99, mb.repeatCount));
    // An ending that is played the first time round is a first ending; any other, a last.
    if (mb.alternateEndings) marks.ending = mb.alternateEndings & 1 ? 'first' : 'last';

    const bar = staff.bars[i];
    const capacity = (WHOLE * ts[0]) / ts[1];
    const out: BarOut = { entries: [], fill: 0, capacity, startsOwnBar: !!marks.section || !!marks.change, marks };
    bars.push(out);
    if (!bar) return;
    if (bar.voices.slice(1).some((v) => v.beats.some((b) => !b.isEmpty && !b.isRest))) secondVoice = true;
    if (bar.simileMark === m.SimileMark.Simple || bar.simileMark === m.SimileMark.FirstOfDouble) {
      out.entries.push({ notes: [], duration: 1, barRepeat: bar.simileMark === m.SimileMark.Simple ? 1 : 2 });
      out.fill = capacity;
      out.startsOwnBar = true;
      return;
    }
    if (bar.simileMark === m.SimileMark.SecondOfDouble) {
      // No entry of ours begins in the second bar of a two-bar repeat, so nothing can mark it:
      // its marks are left out, and a change of time, key or tempo waits for the next bar.
      for (const _ of Object.keys(marks))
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
    const beats = (bar.voices[0]?.beats ?? []).filter((b) => !b.isEmpty);
    // A lone whole rest in a bar too short for it is that bar's rest.
    const lone = beats.length === 1 && beats[0].isRest && beats[0].duration === m.Duration.Whole && beats[0].dots === 0;
    if (lone && capacity < WHOLE && beats[0].tupletNumerator <= 1) return;
    for (const beat of beats) {
      if (!beat.isRest && beat.dynamics !== dynamic) {
        losses.add('dynamic', 'dynamic');
        dynamic = beat.dynamics;
      }
      const e = entryOf(at, beat, strings, key, losses);
      if (!e) continue;
      out.entries.push(e);
      out.fill += entryTicks(e);
    }
  });
  if (secondVoice) losses.once('a second voice');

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
      bar.entries.push(...restsFor(bar.capacity - bar.fill));
    }
    if (Object.keys(bar.marks).length) bar.entries[0].marks = { ...bar.marks, ...bar.entries[0].marks };
    entries.push(...bar.entries);
  });
  return {
    ok: true,
    doc,
    track: index,
    tracks: score.tracks.length,
    trackName: doc.tracks[0].name,
    losses: losses.texts(),
  };
}

/** The words and symbols written at a beat, which a Document has no place for. */
function countWritings(beat: AlphaTab.model.Beat, losses: Losses): void {
  if (beat.text?.trim()) losses.add('text', 'text annotation');
  for (const line of beat.lyrics ?? []) if (line.trim()) losses.add('lyric', 'lyric syllable');
  const chord = beat.chord;
  if (chord && chord.strings.some((fret) => fret >= 0)) losses.add('chord diagram', 'chord diagram');
  else if (chord) losses.add('chord name', 'chord name');
}

function entryOf(at: AT, beat: AlphaTab.model.Beat, strings: number, key: number, losses: Losses): EntryRecord | null {
  const m = at.model;
  countWritings(beat, losses);
  if (beat.graceType !== m.GraceType.None) {
    losses.add('grace', 'grace note');
    return null;
  }
  const duration = beat.duration as number;
  if (![1, 2, 4, 8, 16, 32].includes(duration)) {
    losses.add(
      `duration ${duration}`,
      duration > 32 ? `note shorter than a 32nd` : 'note longer than a whole',
      duration > 32 ? 'notes shorter than a 32nd' : 'notes longer than a whole',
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

  const used = new Set<number>();
  for (const n of beat.notes) {
    const string = n.string - 1;
    if (string < 0 || string >= strings || used.has(string) || n.fret < 0) {
      losses.add('string', 'note off the strings', 'notes off the strings');
      continue;
    }
    if (n.fret > MAX_FRET) {
      losses.add('fret', `note above fret ${MAX_FRET}`, `notes above fret ${MAX_FRET}`);
      continue;
    }
    used.add(string);
    e.notes.push(noteOf(at, n, beat, string, key, losses));
  }
  e.notes.sort((a, b) => a.string - b.string);
  if (beat.tap) losses.add('tap', 'tapped note');
  if (beat.hasWhammyBar) losses.add('whammy', 'whammy bar');
  if (beat.brushType !== m.BrushType.None) losses.add('brush', 'strum');
  if (beat.vibrato !== m.VibratoType.None) losses.add('beat vibrato', 'whammy vibrato');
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
  if (n.isStaccato) losses.add('staccato', 'staccato');
  if (n.isTrill) losses.add('trill', 'trill');
  if (n.isLeftHandTapped) losses.add('tap', 'tapped note');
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
  if (n.rightHandFinger >= m.Fingers.Thumb) out.rf = 'pimac'[n.rightHandFinger];
  return out;
}
