// The records the engine and the host hand the page, each defined once. Names and
// shapes are the engine's JSON answers (core/api); the page only reads them.

export type Platform = 'mac' | 'windows' | 'linux';

export interface KeyEvent {
  code: string;
  shift: boolean;
  ctrl: boolean;
  alt: boolean;
  meta: boolean;
  capsLock: boolean;
  repeat: boolean;
}

/** Half-open entry range [from, to). */
export type Selection = [number, number];

export interface FieldStatus {
  kind: 'chord' | 'fingering' | 'count' | 'modifier' | string;
  text: string;
}

/**
 * The status of a fresh Editor, as the engine's `status` answers it: its modes, then what is
 * open or pending around them. The status record's type is read from it, so a field is
 * written once; a test holds it to what a fresh engine answers.
 */
export const EMPTY_STATUS = {
  duration: 4,
  upperOctave: false,
  triplet: false,
  tuplet: null as number | null,
  palmMute: false,
  letRing: false,
  insertMode: false,
  stackPending: false,
  metronome: false,
  countIn: false,
  field: null as FieldStatus | null,
  selection: null as Selection | null,
  pendingSection: null as string | null,
  dirty: false,
};

export type EditorStatus = typeof EMPTY_STATUS;

const NOT_MODES = ['field', 'selection', 'pendingSection', 'dirty'] as const;

/** The Editor's modes: how the next note goes in and what playback adds. */
export type EditorModes = Omit<EditorStatus, (typeof NOT_MODES)[number]>;

/** The modes of a status, without what is open or pending around them. */
export function modesOf(status: EditorStatus): EditorModes {
  const modes: Record<string, unknown> = {};
  for (const key of Object.keys(EMPTY_STATUS) as (keyof EditorStatus)[]) {
    if (!(NOT_MODES as readonly string[]).includes(key)) modes[key] = status[key];
  }
  return modes as EditorModes;
}

export interface Effect {
  type: string;
  [field: string]: unknown;
}

/** The Editor's song state. */
export interface AudioState {
  path: string;
  duration: number;
  loopStart: number | null;
  loopEnd: number | null;
  /** Whole per cent, 50 to 100 (the Editor rounds what it is given). */
  speed: number;
}

/** The song settings saved with a document. */
export interface SavedAudio {
  path: string;
  loopStart: number | null;
  loopEnd: number | null;
  /** Per cent as the file holds it, not necessarily whole. */
  speed: number;
}

/** A note the song's analysis heard, as the engine's pitch tracker answers it. */
export interface HeardNote {
  /** Seconds into the song. */
  start: number;
  end: number;
  /** MIDI number. */
  pitch: number;
  /** How far the played pitch lies from `pitch`, -50 to 50. */
  cents: number;
  /** 0 to 1. */
  confidence: number;
}

/** What the song's analysis has heard so far, as the Editor takes it. */
export interface SongNotes {
  notes: HeardNote[];
  /** The spans of the song it has listened to, [from, to] in seconds. */
  heard: [number, number][];
  /** The notes join those the Editor holds instead of replacing them. */
  append: boolean;
}

/** One binding of the engine's keymap; `label` is already written for the platform. */
export interface KeyBinding {
  action: string;
  code: string;
  shift: boolean;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  mod: boolean;
  label: string;
}

export interface CommandArg {
  name: string;
  label: string;
  placeholder: string;
  optional?: boolean;
}

/** A command of the catalogue, as `commands` and `searchCommands` answer it. */
export interface CommandInfo {
  id: string;
  title: string;
  keywords?: string;
  /** The key action the command stands for. */
  action?: string;
  args: CommandArg[];
  /** The action's key label on this platform, or "". */
  keys: string;
}

/** Where an Entry starts in the engraved score: bar index and beat index in voice 0. */
export interface BeatRef {
  bar: number;
  /** Absent (or null) for a bar-repeat Entry, which writes no beat. */
  beat?: number | null;
}

export interface FingerRecord {
  ref: BeatRef;
  /** The Note's string index, 0 = lowest string. */
  string: number;
  lf?: number;
  rf?: string;
}

/** The score as the score view draws it. */
export interface ScoreViewInput {
  /** The Editor's document revision this input was made from: equal revisions draw the same. */
  revision: number;
  /** The whole score text, `head` and `bars` joined (the player and the exports read it). */
  tex: string;
  /** The lines of `tex` before the first bar: tempo, track, instrument, tuning, capo, staves. */
  head: string;
  /** Each bar's text exactly as it stands in `tex` (there joined by " | "). */
  bars: string[];
  /**
   * Each bar written to stand in front of a separately drawn run of bars: its time signature,
   * key signature, clef and tempo stated outright, then the rest of its text.
   */
  contexts: string[];
  lineBreaks: number[];
  beats: BeatRef[];
  fingers: FingerRecord[];
  fingerStack: { above: number; below: number };
}

/** What a Document can hold, as the engine's `limits` answers it. */
export interface DocumentLimits {
  maxFret: number;
  maxCapo: number;
  /** Beats per minute. */
  minTempo: number;
  maxTempo: number;
  /** The right-hand finger letters, thumb first, as a fingering writes them. */
  pluckingFingers: string;
}

/** A list as the engine sends it: whole, or the change from the list it sent before. */
export type ListChange<T> = T[] | { at: number; remove: number; insert: T[] };

/**
 * The score view as the engine's calls answer it: whole, or with `base` as the change from
 * the view of that revision (a key changes a bar or two of a long score). No `tex`: the
 * page joins it from `head` and `bars`.
 */
export interface ScoreViewChange {
  revision: number;
  base?: number;
  head: string;
  bars: ListChange<string>;
  contexts: ListChange<string>;
  lineBreaks: number[];
  beats: ListChange<BeatRef>;
  fingers: ListChange<FingerRecord>;
  fingerStack: { above: number; below: number };
}

/** One input of the page, as the engine's `input` call takes it; `{}` is no input (just the answer). */
export type EngineInput =
  | { key: KeyEvent }
  | { command: { id: string; args: Record<string, string> } }
  | { capsLock: boolean }
  | { audioLoaded: { path: string; duration: number; saved: SavedAudio | null } }
  | { audioEnded: true }
  | { markSaved: SavePoint }
  | Record<string, never>;

/** Everything the page shows after one input, from one engine call. */
export interface InputAnswer {
  notices: string[];
  /** The queued Effects, taken from the Editor. */
  effects: Effect[];
  status: EditorStatus;
  cursor: number;
  selection: Selection | null;
  audio: AudioState | null;
  audioPlaying: boolean;
  dirty: boolean;
  /** The Editor's document revision. */
  revision: number;
  /** Present only when the document changed since the last answer that carried a view (or when asked for). */
  view?: ScoreViewInput;
}

/** What a save wrote: the Editor's revision and song settings when its text was taken. */
export interface SavePoint {
  revision: number;
  audio: SavedAudio | null;
}

/** The document file text with the save point it was taken at. */
export interface SaveCopy {
  text: string;
  point: SavePoint;
}

/** What a reconnect puts back after loading its document: any of the caret, the modes and the dirty flag. */
export type RestoredState = Partial<EditorModes> & { cursor?: number; dirty?: boolean };

export type LoadAnswer = { ok: true; saved?: SavedAudio | null } | { ok: false; message: string };
