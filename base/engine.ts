// Typed face of the WebAssembly engine. The engine exports one class with one
// method, `call(name, argsJson) -> answerJson`; every Editor operation goes through it
// synchronously (the key handler must know at once whether a key is claimed).
import type {
  AudioState,
  CommandInfo,
  DocumentLimits,
  EditorStatus,
  EngineInput,
  InputAnswer,
  KeyBinding,
  KeyEvent,
  LoadAnswer,
  Platform,
  RestoredState,
  SaveCopy,
  SavePoint,
  ScoreViewChange,
  ScoreViewInput,
  Selection,
  SongNotes,
} from './records';
import { keepDocumentLimits } from './document_limits';
import { EMPTY_STATUS } from './records';
import { applyViewChange, EMPTY_VIEW } from './view_change';

interface RawEngine {
  call(name: string, argsJson: string): string;
}
/** `call` answering UTF-8 bytes in the engine's memory, good until the next call. */
type BytesCall = (name: string, argsJson: string) => Uint8Array;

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
  /**
   * The document file text as a JSON string literal, as the engine answers it: a recovery
   * copy embeds it so, without unquoting and quoting a long score's text again. Throws like
   * `documentFile`.
   */
  documentFileQuoted(): string;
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
  /** Whether the Editor holds the song as playing. */
  audioPlaying(): boolean;
  /** The tuning record for an imported track's instrument and string pitches (lowest first), or null. */
  tuningFor(instrument: 'bass' | 'guitar', pitches: number[]): object | null;
  /** What a Document can hold; throws when the engine fails. */
  limits(): DocumentLimits;
  /** Hands the Editor what the song's analysis has heard so far. */
  songNotes(heard: SongNotes): void;
  /** Marks the document changed (an import that has no file of its own yet). */
  markChanged(): void;
  /** A self-test key script read into key events, or the reader's refusal. */
  parseKeyScript(text: string): KeyScriptAnswer;
}

export type KeyScriptAnswer = { ok: true; events: KeyEvent[] } | { ok: false; message: string };

function isError(v: unknown): v is { error: string } {
  return (
    !!v &&
    typeof v === 'object' &&
    !Array.isArray(v) &&
    typeof (v as { error?: unknown }).error === 'string' &&
    Object.keys(v as object).length === 1
  );
}

/** Normalises a selection answer, a pair or null: an empty range is no selection. */
export function toSelection(v: unknown): Selection | null {
  if (Array.isArray(v) && v.length === 2 && typeof v[0] === 'number' && typeof v[1] === 'number') {
    return v[0] === v[1] ? null : [Math.min(v[0], v[1]), Math.max(v[0], v[1])];
  }
  return null;
}

/** What the person reads when the engine fails: what failed, and that the work is still there. */
export function engineFailureNotice(message: string): string {
  return `Something went wrong in the editor: ${message}. Your work is kept: save it now`;
}

/** A call that failed inside the engine: its fallback answer was used instead. */
class EngineFailure extends Error {}

const failureOf = (e: unknown): string => (e instanceof Error ? e.message || e.name : String(e));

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
      failure = failureOf(e);
    }
    return fail(name, failure);
  }
  function fail(name: string, failure: string): never {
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
  function documentFileQuoted(): string {
    let failure: string;
    try {
      const text = raw.call('documentFile', '{}');
      if (text.startsWith('"')) return text;
      const v: unknown = JSON.parse(text);
      failure = isError(v) ? v.error : 'the engine could not write the document';
    } catch (e) {
      failure = failureOf(e);
    }
    return fail('documentFile', failure);
  }
  const documentFile = (): string => JSON.parse(documentFileQuoted()) as string;
  const notices = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);
  /** The score view of the last answer that carried one: the next comes as the change from it. */
  let shownView: ScoreViewInput | null = null;
  return {
    call,
    onFailure: (fn) => {
      report = fn;
    },
    init: (platform, stringModifiers) => {
      call('init', stringModifiers === undefined ? { platform } : { platform, stringModifiers }, null);
    },
    input: (input, options = {}) => {
      type Answer = Omit<Partial<InputAnswer>, 'view'> & { claimed?: boolean; view?: ScoreViewChange };
      const a = call<Answer | null>('input', { ...input, ...options }, null);
      if (!a || a.claimed === false) return null;
      let view = a.view ? applyViewChange(shownView, a.view) : null;
      if (a.view && !view) {
        // A change from a view this page never got: ask for the whole one.
        const whole = call<Answer | null>('input', { view: true }, null)?.view;
        view = whole ? applyViewChange(null, whole) : null;
      }
      if (view) shownView = view;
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
        ...(view ? { view } : {}),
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
    documentFile,
    documentFileQuoted,
    saveCopy: () => {
      const text = documentFile();
      const point = callOrThrow<SavePoint>('savePoint', {});
      return { text, point: { revision: point.revision, audio: point.audio ?? null } };
    },
    restoreState: (state) => {
      callOrThrow('restoreState', state);
    },
    load: (text) => call<LoadAnswer>('load', { text }, { ok: false, message: 'the engine refused the file' }),
    newDocument: () => {
      call('newDocument', {}, null);
    },
    scoreView: () => {
      const whole = call<ScoreViewChange | null>('scoreView', {}, null);
      return (whole && applyViewChange(null, whole)) ?? EMPTY_VIEW;
    },
    textTab: () => call('textTab', {}, ''),
    keymap: () => call<{ bindings: KeyBinding[] }>('keymap', {}, { bindings: [] }).bindings,
    commands: () => call<CommandInfo[]>('commands', {}, []),
    searchCommands: (query) => call<CommandInfo[]>('searchCommands', { query }, []),
    audio: () => call<AudioState | null>('audio', {}, null),
    audioPlaying: () => call<unknown>('audioPlaying', {}, false) === true,
    tuningFor: (instrument, pitches) => call<object | null>('tuningFor', { instrument, pitches }, null),
    limits: () => callOrThrow<DocumentLimits>('limits', {}),
    songNotes: (heard) => {
      call('songNotes', heard, null);
    },
    markChanged: () => {
      call('restoreState', { dirty: true }, null);
    },
    parseKeyScript: (text) => {
      const fallback = { ok: false, message: `unknown key "${text}"` };
      const a = call<{ ok?: boolean; message?: string; tokens?: { event: KeyEvent }[] }>(
        'parseKeyScript',
        { text },
        fallback,
      );
      if (a.ok !== true) return { ok: false, message: a.message ?? fallback.message };
      return { ok: true, events: (a.tokens ?? []).map((t) => t.event) };
    },
  };
}

/** Loads the engine module served beside the page, starts a fresh Editor and keeps what a Document can hold. */
export async function loadEngine(baseUrl: string = document.baseURI): Promise<EngineCalls> {
  const url = new URL('engine/quillbar-engine.mjs', baseUrl).href;
  const mod = (await import(/* @vite-ignore */ url)) as {
    default: (opts?: object) => Promise<{ Engine: new () => RawEngine & { callBytes: BytesCall } }>;
  };
  const runtime = await mod.default({});
  const raw = new runtime.Engine();
  // The answers arrive as bytes and are decoded here in one pass: faster than the
  // binding's own conversion of long texts.
  const decoder = new TextDecoder();
  const engine = wrapEngine({ call: (name, argsJson) => decoder.decode(raw.callBytes(name, argsJson)) });
  keepDocumentLimits(engine.limits());
  return engine;
}
