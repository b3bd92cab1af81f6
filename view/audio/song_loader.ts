// Loading the song recording that sits beside the score: from the Load audio dialog,
// from the song a document was saved with, and after a reconnect.
//
// Usage (main module):
//   const songs = createSongLoader({
//     invoke,                                  // host bridge (pick_audio)
//     readBytes,                               // read_bytes, decoded from the bridge's transport
//     handOver,                                // gives the Editor the loaded song and shows its answer
//     player,                                  // the AudioPlayer
//     stopScore: () => scoreView.stop(),
//     refresh,
//   });
//   runEffect "loadAudio"  -> songs.pickAndLoadSong()
//   openDocument, after "Opened …" -> await songs.attachSavedSong(saved, path)
//   reconnect and self-test -> const r = await songs.loadSong(path, saved?)  // {ok} or {ok: false, message}

import { errorText } from '../../base/host';
import { fileNameOf, siblingPath } from '../../base/paths';
import type { SavedAudio } from '../../base/records';
import type { AudioPlayer, SongBytes } from './audio_player';

export interface SongDeps {
  invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>;
  readBytes: (path: string) => Promise<SongBytes>;
  /** Makes the Editor's song state for a newly loaded song and shows the outcome (one refresh). */
  handOver: (path: string, duration: number, saved: SavedAudio | null) => void;
  player: Pick<AudioPlayer, 'load'>;
  stopScore: () => void;
  refresh: (notices?: string[]) => void;
}

export type SongResult = { ok: true } | { ok: false; message: string };

export interface SongLoader {
  loadSong(path: string, saved?: SavedAudio | null): Promise<SongResult>;
  pickAndLoadSong(): Promise<void>;
  attachSavedSong(saved: SavedAudio, documentPath: string): Promise<void>;
}

/** A file of the saved song's name in the document's folder. */
export function besideDocument(songPath: string, documentPath: string): string {
  return siblingPath(fileNameOf(songPath), documentPath);
}

export function createSongLoader(deps: SongDeps): SongLoader {
  async function loadSong(path: string, saved: SavedAudio | null = null): Promise<SongResult> {
    const name = fileNameOf(path);
    let bytes: SongBytes;
    try {
      bytes = await deps.readBytes(path);
    } catch (error) {
      return { ok: false, message: `Couldn't read ${name}: ${errorText(error)}` };
    }
    const loaded = await deps.player.load(bytes, path);
    if (!loaded.ok) return { ok: false, message: `Couldn't play ${name}: ${loaded.reason}` };
    deps.stopScore();
    deps.handOver(path, loaded.duration, saved);
    return { ok: true };
  }

  async function pickAndLoadSong(): Promise<void> {
    let path: unknown;
    try {
      path = await deps.invoke('pick_audio', {});
    } catch {
      return; // a failed dialog counts as cancelled
    }
    if (typeof path !== 'string' || path === '') return;
    const result = await loadSong(path);
    if (!result.ok) deps.refresh([result.message]);
  }

  async function attachSavedSong(saved: SavedAudio, documentPath: string): Promise<void> {
    if ((await loadSong(saved.path, saved)).ok) return;
    const beside = besideDocument(saved.path, documentPath);
    if (beside !== saved.path && (await loadSong(beside, saved)).ok) return;
    deps.refresh([`Couldn't find the song ${fileNameOf(saved.path)}. Load it again from the palette: Load audio`]);
  }

  return { loadSong, pickAndLoadSong, attachSavedSong };
}
