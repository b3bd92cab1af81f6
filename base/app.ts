// What the main module shares with the parts that plug into it: the document
// lifecycle routines, the song player and audio bar, the palette, the help viewer
// and the self-test runner. Each registers its rows of the effect table and its
// hooks here; the main module calls them at the places of its start-up and refresh.
import type { EngineCalls } from './engine';
import type {
  AudioState,
  Effect,
  EngineInput,
  InputAnswer,
  KeyBinding,
  Platform,
  SavedAudio,
  ScoreViewInput,
} from './records';

export type EffectHandler = (effect: Effect) => Promise<void> | void;

/** The song side: the player and the audio bar, as the refresh routine drives them. */
export interface SongHooks {
  /** The song side of each refresh: release the song when the Editor holds none, apply the state, redraw the bar. */
  sync(state: AudioState | null): void;
  /** The player's current position in seconds (the Editor's clock). */
  position(): number;
  /** Whether the player is playing (its own state, not the Editor's belief). */
  playing(): boolean;
  /** Reads a song through the host and loads it; a failure answers the message to show. */
  loadSong(path: string, saved?: SavedAudio | null): Promise<{ ok: true } | { ok: false; message: string }>;
  /** After opening a document: its song from the saved path, else from the document's folder. */
  attachSavedSong(saved: SavedAudio, documentPath: string): Promise<void>;
}

/** What the parts ask of the score view (which is built above this folder, in view/). */
export interface ScoreControl {
  stop(): void;
  settled(): Promise<void>;
  /** The whole score drawn, what is out of view included. */
  settledAll(): Promise<void>;
  beginPrint(): Promise<void>;
  exportGp(input: ScoreViewInput, title: string): Promise<Uint8Array>;
  exportMidi(input: ScoreViewInput): Promise<Uint8Array>;
  diagnostics(): unknown;
  /** How long the latest drawings took, for the self-test's figures. */
  renderTimes(): unknown;
}

export interface PanelHooks {
  open(): void;
  isOpen(): boolean;
}

export interface App {
  readonly platform: Platform;
  readonly engine: EngineCalls;
  readonly scoreView: ScoreControl;
  readonly keymap: KeyBinding[];
  /** Content of settings.json as read at start-up (other keys survive a save). */
  settings: Record<string, unknown>;
  currentPath: string | null;
  /** The name shown while there is no path: "Untitled", or an imported score's file name. */
  untitledName: string;
  song: SongHooks | null;
  palette: (PanelHooks & { pick(items: readonly string[], chosen: (index: number) => void): void }) | null;
  help: (PanelHooks & { setImportReport(report: { title: string; lines: readonly string[] } | null): void }) | null;
  readonly effects: Map<string, EffectHandler>;
  /** Start-up step after the first refresh: answers whether a reconnect snapshot was restored. */
  restoreAfterReconnect: (() => Promise<boolean>) | null;
  /** Start-up step on a fresh start: opens the work a killed window left; answers whether it did. */
  recoverUnsavedWork: (() => Promise<boolean>) | null;
  /** Work recovered from a gone window, on screen until saved or thrown away: its document's path and copy time. */
  recovered: { path: string | null; when: string } | null;
  /**
   * The person throws the changes away: this window's recovery copy is set aside (removed
   * days later), never deleted at once.
   */
  discardWork: (() => Promise<void>) | null;
  /**
   * Puts changed work the Editor could not take back (a failed reconnect restore) into this
   * window's recovery file and sets `keptWork`; answers whether the copy was written.
   */
  keepWork: ((work: { path: string | null; file: string }) => Promise<boolean>) | null;
  /**
   * This window's recovery file holds work the Editor may not: the window counts as changed
   * (closing, New and Open ask) until the person discards it.
   */
  keptWork: boolean;
  /** Called with every answer the page shows, after it is shown. */
  readonly onAnswer: ((answer: InputAnswer) => void)[];
  /** The scripted self-test, run when the host hands over a key script. */
  runSelfTest: ((script: string, restored: boolean) => Promise<void>) | null;
  /** Shows the Editor's state with these notices first (one engine call, no input). */
  refresh(notices?: string[]): void;
  /**
   * Hands one input to the Editor (with the song position as its clock) and shows the
   * answer after `notices`, in one engine call. False for a key the Editor does not claim:
   * nothing is shown.
   */
  input(input: EngineInput, notices?: string[]): boolean;
  /** Shows notices without a refresh. */
  notify(notices: string[]): void;
  /**
   * Long work begins: after about 200 ms the window says `text` ("Opening song.gp…") until
   * the answered end is called. With `holdKeys`, keys typed meanwhile wait and reach the
   * Editor after it (an open that replaces the document must not take them with the old one).
   */
  busy(text: string, holdKeys?: boolean): () => void;
  /** Shows the busy text at once and lets it be drawn, before work that blocks the page. */
  showBusyNow(): Promise<void>;
  /** Puts a lasting warning into the status strip (`on`), or takes it away. */
  setWarning(warning: string, on: boolean): void;
  confirmDiscardIfDirty(): Promise<boolean>;
  displayName(): string;
  baseName(): string;
}
