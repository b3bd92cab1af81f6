// Keeping the song audible: the watchdog rebuilds the player's media element after a
// long gap (sleep, a suspended page) or a change of audio devices (the web view's own
// device event, where it has one, and the host's report of audio outputs); "Reconnect audio"
// reloads the whole page with the work carried over in session storage.
//
// audio_wiring.ts starts the watchdog, runs reloadForReconnect for the Effect
// "reconnectAudio" and hands restoreAfterReconnect to the start-up, which runs it after
// the first refresh.
//
// The engine's `restoreState` takes the caret, any of the Editor's modes and the dirty
// flag, and leaves alone a value of the wrong type.

import type { AudioPlayer } from './audio_player';
import { errorText } from '../../base/host';
import { fileNameOf } from '../../base/paths';
import { modesOf, type EditorModes, type EditorStatus, type RestoredState, type SavedAudio } from '../../base/records';
import type { SongResult } from './song_loader';

export const WATCHDOG_MS = 1000;
/** A longer gap between two watchdog runs means the machine slept or the page was suspended. */
export const WATCHDOG_GAP_MS = 5000;
export const RECONNECT_KEY = 'quillbar-reconnect';

export interface WatchdogDeps {
  rebuild: () => void;
  hasSong: () => boolean;
  now?: () => number;
  every?: (ms: number, fn: () => void) => unknown;
  /** Reports "devicechange"; absent where the platform has no media devices. */
  devices?: Pick<EventTarget, 'addEventListener'> | null;
  /** Where the host's event "audio-devices-changed" arrives (the window): it watches the outputs. */
  hostEvents?: Pick<EventTarget, 'addEventListener'> | null;
}

/** The host's event when an audio output came or went. */
export const HOST_DEVICES_EVENT = 'audio-devices-changed';

export function startWatchdog(deps: WatchdogDeps): void {
  const now = deps.now ?? (() => Date.now());
  const every = deps.every ?? ((ms, fn) => setInterval(fn, ms));
  const devices = deps.devices !== undefined ? deps.devices : (globalThis.navigator?.mediaDevices ?? null);
  let lastRun = now();
  every(WATCHDOG_MS, () => {
    const t = now();
    const gap = t - lastRun;
    lastRun = t;
    if (gap > WATCHDOG_GAP_MS && deps.hasSong()) deps.rebuild();
  });
  const devicesChanged = (): void => {
    if (deps.hasSong()) deps.rebuild();
  };
  devices?.addEventListener('devicechange', devicesChanged);
  const hostEvents = deps.hostEvents !== undefined ? deps.hostEvents : (globalThis.window ?? null);
  hostEvents?.addEventListener(HOST_DEVICES_EVENT, devicesChanged);
}

/** The work that survives a reconnect's reload of the page. */
export interface ReconnectSnapshot {
  file: string;
  path: string | null;
  dirty: boolean;
  cursor: number;
  audioAt: number;
  /** The Editor's modes as its status gave them. */
  modes: Partial<EditorModes>;
}

/** Reads a stored snapshot; anything but its document text may be missing or odd. */
export function decodeSnapshot(text: string): ReconnectSnapshot {
  const raw: unknown = JSON.parse(text);
  if (typeof raw !== 'object' || raw === null) throw new Error('the saved state is not a record');
  const r = raw as Record<string, unknown>;
  if (typeof r.file !== 'string') throw new Error('the saved state has no document');
  const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  return {
    file: r.file,
    path: typeof r.path === 'string' ? r.path : null,
    dirty: r.dirty === true,
    cursor: Math.max(0, Math.floor(num(r.cursor, 0))),
    audioAt: Math.max(0, num(r.audioAt, 0)),
    // The engine checks each mode as it takes it back.
    modes: typeof r.modes === 'object' && r.modes !== null ? (r.modes as Partial<EditorModes>) : {},
  };
}

/** The engine calls the reconnect needs (the page's engine face has them all). */
export interface ReconnectEngine {
  status(): EditorStatus;
  documentFile(): string;
  dirty(): boolean;
  cursor(): number;
  load(text: string): { ok: true; saved?: SavedAudio | null } | { ok: false; message: string };
  /** Throws when the engine fails. */
  restoreState(state: RestoredState): void;
}

export interface ReconnectDeps {
  engine: ReconnectEngine;
  player: Pick<AudioPlayer, 'pause' | 'position' | 'seek'>;
  stopScore: () => void;
  refresh: (notices?: string[]) => void;
  loadSong: (path: string, saved?: SavedAudio | null) => Promise<SongResult>;
  currentPath: () => string | null;
  setCurrentPath: (path: string | null) => void;
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  reload?: () => void;
  /**
   * Changed work that a failed restore could not put back: keeps it where it outlives the
   * page and counts it as unsaved until the person discards it; answers whether it was kept.
   */
  keepWork?: (work: { path: string | null; file: string }) => Promise<boolean>;
}

export function reloadForReconnect(deps: ReconnectDeps): void {
  const storage = deps.storage ?? sessionStorage;
  deps.stopScore();
  deps.player.pause();
  try {
    const { engine } = deps;
    const status = engine.status();
    const file = engine.documentFile();
    if (typeof file !== 'string' || file === '') throw new Error('the engine answered no document');
    const snapshot: ReconnectSnapshot = {
      file,
      path: deps.currentPath(),
      dirty: engine.dirty(),
      cursor: engine.cursor(),
      audioAt: deps.player.position(),
      modes: modesOf(status),
    };
    storage.setItem(RECONNECT_KEY, JSON.stringify(snapshot));
  } catch (error) {
    // Reloading without the snapshot would throw the work away.
    deps.refresh([`Couldn't reconnect audio: ${errorText(error)}`]);
    return;
  }
  (deps.reload ?? (() => location.reload()))();
}

/** Restores a reconnect snapshot at start-up; answers whether one was waiting. */
export async function restoreAfterReconnect(deps: ReconnectDeps): Promise<boolean> {
  const storage = deps.storage ?? sessionStorage;
  const text = storage.getItem(RECONNECT_KEY);
  if (text === null) return false;
  let snap: ReconnectSnapshot | null = null;
  try {
    const { engine } = deps;
    snap = decodeSnapshot(text);
    const loaded = engine.load(snap.file);
    if (!loaded.ok) throw new Error(loaded.message);
    // The path goes with the document at once, should a later step fail.
    deps.setCurrentPath(snap.path);
    const entries = engine.cursor(); // load puts the caret after the last entry
    engine.restoreState({ ...snap.modes, cursor: Math.min(snap.cursor, entries) });
    if (loaded.saved) {
      const song = await deps.loadSong(loaded.saved.path, loaded.saved);
      if (!song.ok) deps.refresh([`Couldn't reload the song ${fileNameOf(loaded.saved.path)}`]);
      deps.player.seek(snap.audioAt);
    }
    engine.restoreState({ dirty: snap.dirty });
    // Only now may the snapshot go (a second reload must not restore again); until
    // the restore has worked it is the only copy of the work.
    storage.removeItem(RECONNECT_KEY);
    deps.refresh(['Audio reconnected. Undo history starts fresh.']);
  } catch (error) {
    // The Editor may hold a clean document now (at worst the empty one): the work must
    // not depend on session storage, which goes with the window.
    const kept = snap?.dirty && deps.keepWork ? await deps.keepWork({ path: snap.path, file: snap.file }) : false;
    const also = kept ? '. Your unsaved changes are kept in the recovery file' : '';
    deps.refresh([`Couldn't restore after reconnecting: ${errorText(error)}${also}`]);
  }
  return true;
}
