// Typed face of the WebAssembly engine. The engine exports one class with one
// method, `call(name, argsJson) -> answerJson`; every Editor operation goes through it
// synchronously (the key handler must know at once whether a key is claimed).
import type { ScoreViewInput } from '../view/score_types';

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

export interface EditorStatus {
  duration: number;
  upperOctave: boolean;
  triplet: boolean;
  tuplet: number | null;
  palmMute: boolean;
  letRing: boolean;
  insertMode: boolean;
  stackPending: boolean;
  field: FieldStatus | null;
  selection: Selection | null;
  metronome: boolean;
  countIn: boolean;
  pendingSection: string | null;
  dirty: boolean;
}

export interface Effect {
  type: string;
  [field: string]: unknown;
}

export interface AudioState {
  path: string;
  duration: number;
  loopStart: number | null;
  loopEnd: number | null;
  speed: number;
}

export interface SavedAudio {
  path: string;
  loopStart: number | null;
  loopEnd: number | null;
  speed: number;
}

export interface KeyBinding {
  action: string;
  code: string;
  shift: boolean;
  ctrl: boolean;
  alt: boolean;
  mod: boolean;
  label: string;
}

export interface CommandArg {
  name: string;
  label?: string;
  prompt?: string;
  placeholder?: string;
  optional?: boolean;
  [field: string]: unknown;
}

export interface CommandInfo {
  id: string;
  title: string;
  action?: string;
  args: CommandArg[];
  keys?: string;
  [field: string]: unknown;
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

/** Fields a reconnect puts back after loading its document (all optional). */
export interface RestoredState {
  cursor?: number;
  duration?: number;
  metronome?: boolean;
  countIn?: boolean;
  triplet?: boolean;
  tuplet?: number | null;
  dirty?: boolean;
}

export type LoadAnswer = { ok: true; saved?: SavedAudio | null } | { ok: false; message: string };

interface RawEngine {
  call(name: string, argsJson: string): string;
}

export interface EngineCalls {
  /** The raw dispatcher, for calls this face does not name yet. */
  call<T>(name: string, args: unknown, fallback: T): T;
  /**
   * Who hears of a failed call (a trap, an exception, an error answer); the call itself
   * answers a value that keeps the work safe. Before one is set, failures go to the console.
   */
  onFailure(report: (message: string) => void): void;
  init(platform: Platform, stringModifiers?: unknown): void;
  /**
   * One input and its answer, in one call. `clock` is the song position the Editor reads
   * during the input; `view` asks for the score view even when the document did not change.
   * A key the Editor does not claim answers null (nothing changed, nothing taken).
   */
  input(input: EngineInput, options?: { clock?: number; view?: boolean }): InputAnswer | null;
  claims(event: KeyEvent): boolean;
  status(): EditorStatus;
  cursor(): number;
  selection(): Selection | null;
  dirty(): boolean;
  document(): unknown;
  /** The document file text; throws the engine's error text when it cannot be made. */
  documentFile(): string;
  /** The document file text and its save point, taken together; throws like `documentFile`. */
  saveCopy(): SaveCopy;
  /** Puts back the fields of a reconnect snapshot; throws when the engine fails. */
  restoreState(state: RestoredState): void;
  load(text: string): LoadAnswer;
  newDocument(): void;
  scoreView(): ScoreViewInput;
  textTab(): string;
  keymap(): KeyBinding[];
  commands(): CommandInfo[];
  searchCommands(query: string): CommandInfo[];
  audio(): AudioState | null;
  modifierOverrides(): unknown;
}

function isError(v: unknown): v is { error: string } {
  return !!v && typeof v === 'object' && !Array.isArray(v) && typeof (v as { error?: unknown }).error === 'string'
    && Object.keys(v as object).length === 1;
}

/** Normalises a selection answer: a pair, a {from,to} record, or null. */
export function toSelection(v: unknown): Selection | null {
  if (Array.isArray(v) && v.length === 2 && typeof v[0] === 'number' && typeof v[1] === 'number') {
    return v[0] === v[1] ? null : [Math.min(v[0], v[1]), Math.max(v[0], v[1])];
  }
  if (v && typeof v === 'object') {
    const r = v as Record<string, unknown>;
    const a = r.from ?? r.start, b = r.to ?? r.end;
    if (typeof a === 'number' && typeof b === 'number') return toSelection([a, b]);
  }
  return null;
}

/** What the person reads when the engine fails: what failed, and that the work is still there. */
export function engineFailureNotice(message: string): string {
  return `Something went wrong in the editor: ${message}. Your work is kept: save it now`;
}

/** A call that failed inside the engine: its fallback answer was used instead. */
class EngineFailure extends Error {}

export function wrapEngine(raw: RawEngine): EngineCalls {
  let report = (message: string): void => console.error(message);
  /** Answers the engine's answer, or throws an EngineFailure that has been reported. */
  function callOrThrow<T>(name: string, args: unknown): T {
    let failure: string;
    try {
      const v: unknown = JSON.parse(raw.call(name, JSON.stringify(args ?? {})));
      if (!isError(v)) return v as T;
      failure = v.error;
    } catch (e) {
      failure = e instanceof Error ? e.message || e.name : String(e);
    }
    const message = `${name}: ${failure}`;
    console.error(`engine call ${message}`);
    report(message);
    throw new EngineFailure(message);
  }
  function call<T>(name: string, args: unknown, fallback: T): T {
    try {
      return callOrThrow<T>(name, args);
    } catch {
      return fallback;
    }
  }
  function documentFile(): string {
    const text = callOrThrow<unknown>('documentFile', {});
    if (typeof text !== 'string') throw new Error('the engine could not write the document');
    return text;
  }
  const notices = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);
  return {
    call,
    onFailure: (fn) => {
      report = fn;
    },
    init: (platform, stringModifiers) => {
      call('init', stringModifiers === undefined ? { platform } : { platform, stringModifiers }, null);
    },
    input: (input, options = {}) => {
      const a = call<Partial<InputAnswer> & { claimed?: boolean } | null>('input', { ...input, ...options }, null);
      if (!a || a.claimed === false) return null;
      return {
        notices: notices(a.notices),
        effects: Array.isArray(a.effects) ? a.effects : [],
        status: { ...EMPTY_STATUS, ...a.status, selection: toSelection(a.status?.selection) },
        cursor: typeof a.cursor === 'number' ? a.cursor : 0,
        selection: toSelection(a.selection),
        audio: a.audio ?? null,
        audioPlaying: a.audioPlaying === true,
        dirty: a.dirty === true,
        revision: typeof a.revision === 'number' ? a.revision : 0,
        ...(a.view ? { view: a.view } : {}),
      };
    },
    claims: (event) => call<unknown>('claims', { event }, false) === true,
    status: () => {
      const s = call<EditorStatus>('status', {}, EMPTY_STATUS);
      return { ...s, selection: toSelection(s.selection) };
    },
    cursor: () => call('cursor', {}, 0),
    selection: () => toSelection(call('selection', {}, null)),
    // When the engine cannot say, the document counts as changed: never look saved by mistake.
    dirty: () => call<unknown>('dirty', {}, true) !== false,
    document: () => call('document', {}, null),
    documentFile: () => documentFile(),
    saveCopy: () => {
      const text = documentFile();
      const point = callOrThrow<SavePoint>('savePoint', {});
      return { text, point: { revision: point.revision, audio: point.audio ?? null } };
    },
    restoreState: (state) => {
      callOrThrow('restoreState', state);
    },
    load: (text) => call<LoadAnswer>('load', { text }, { ok: false, message: 'the engine refused the file' }),
    newDocument: () => { call('newDocument', {}, null); },
    scoreView: () => call<ScoreViewInput>('scoreView', {}, EMPTY_VIEW),
    textTab: () => call('textTab', {}, ''),
    keymap: () => {
      const v = call<unknown>('keymap', {}, []);
      if (Array.isArray(v)) return v as KeyBinding[];
      const b = (v as { bindings?: unknown }).bindings;
      return Array.isArray(b) ? (b as KeyBinding[]) : [];
    },
    commands: () => call<CommandInfo[]>('commands', {}, []),
    searchCommands: (query) => call<CommandInfo[]>('searchCommands', { query }, []),
    audio: () => call<AudioState | null>('audio', {}, null),
    modifierOverrides: () => call<unknown>('modifierOverrides', {}, undefined),
  };
}

const EMPTY_STATUS: EditorStatus = {
  duration: 4, upperOctave: false, triplet: false, tuplet: null, palmMute: false, letRing: false,
  insertMode: false, stackPending: false, field: null, selection: null, metronome: false, countIn: false,
  pendingSection: null, dirty: false,
};

const EMPTY_VIEW: ScoreViewInput = {
  revision: 0, tex: '', head: '', bars: [], contexts: [], beats: [], lineBreaks: [], fingers: [], fingerStack: { above: 0, below: 0 },
};

/** Loads the engine module served beside the page and starts a fresh Editor. */
export async function loadEngine(baseUrl: string = document.baseURI): Promise<EngineCalls> {
  const url = new URL('engine/quillbar-engine.mjs', baseUrl).href;
  const mod = (await import(/* @vite-ignore */ url)) as { default: (opts?: object) => Promise<{ Engine: new () => RawEngine }> };
  const runtime = await mod.default({});
  return wrapEngine(new runtime.Engine());
}
