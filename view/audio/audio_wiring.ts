// Plugs the song side into the main module: the player, the audio bar, the song
// routines, the watchdog and the reconnect restore, with their Effect rows.
//
// Usage (main module, installParts after the palette and help viewer):
//   installAudio(app);
//   // then app.song.attachSavedSong(saved, path) after an open, app.song.loadSong(path) for the self-test.
//
// It sets app.song (the song side of each refresh, the Editor's clock, the song routines) and
// app.restoreAfterReconnect, and registers the Effects audioPlay, audioPause,
// audioSeek, loadAudio and reconnectAudio.

import type { App } from '../../base/app';
import { invoke, readBytes } from '../../base/host';
import type { AudioState } from '../../base/records';
import { createSongLoader, type SongLoader } from './song_loader';
import { createAudioPlayer, type AudioPlayer } from './audio_player';
import { audioBarUpdater, createAudioBar, runAudioEffect } from './audio_bar';
import { reloadForReconnect, restoreAfterReconnect, startWatchdog, type ReconnectDeps } from './watchdog';
import { browserListenerDeps, createSongListener } from './song_listener';
import { createNoteLane, type Heard } from './note_lane';

export interface AudioSide {
  player: AudioPlayer;
  songs: SongLoader;
}

export function installAudio(app: App): AudioSide {
  const player = createAudioPlayer();
  const bar = createAudioBar(document.getElementById('audiobar') as HTMLElement);
  // The Editor's song as the last refresh handed it over; the ticker redraws from it
  // without asking the engine a hundred times a second.
  let state: AudioState | null = null;
  const updateAudioBar = audioBarUpdater(bar, player, () => state);

  // The song's notes as its analysis hears them: the lane above the bar, the
  // analysis progress along the bar's track, and the Editor's copy for typing them.
  const lane = createNoteLane(document.body);
  const progress = document.createElement('div');
  progress.id = 'ab-heard';
  document.getElementById('ab-track')?.prepend(progress);
  let heard: Heard = { notes: [], spans: [], done: false };
  // The heard spans along the track, one block each.
  const showProgress = (): void => {
    progress.hidden = !state || heard.done;
    if (progress.hidden || !state || state.duration <= 0) return;
    const percent = (t: number): number => Math.min(100, (t / state!.duration) * 100);
    while (progress.children.length > heard.spans.length) progress.lastElementChild!.remove();
    while (progress.children.length < heard.spans.length) progress.append(document.createElement('div'));
    heard.spans.forEach(([from, to], i) => {
      const block = progress.children[i] as HTMLElement;
      block.style.left = `${percent(from)}%`;
      block.style.width = `${percent(to) - percent(from)}%`;
    });
  };
  const updateLane = (): void => {
    const position = player.position();
    lane.show(state, position, heard);
    showProgress();
    // The analysis hears the part at the playhead next.
    if (state) listener.playhead(position);
  };
  const listener = createSongListener(
    browserListenerDeps(
      (notes, fresh, spans, done) => {
        heard = { notes, spans, done };
        // Only the new notes cross over, so the hand-over stays short however long the song.
        // Finished: every position of the song counts as heard, whatever its decoded length.
        app.engine.songNotes({ notes: fresh, heard: done ? [[0, 1e9]] : spans, append: spans.length > 0 });
        updateLane();
      },
      // The song still plays; only the note lane and the commands that read it go without.
      (message) => app.refresh([`Couldn't hear the song's notes: ${message}. The song still plays`]),
    ),
  );

  player.onTick(() => {
    updateAudioBar();
    updateLane();
  });
  player.onEnded(() => {
    app.input({ audioEnded: true });
  });
  bar.onSeek((time) => {
    player.seek(time);
    updateLane();
  });

  const stopScore = (): void => app.scoreView.stop();
  const songs = createSongLoader({
    invoke,
    readBytes,
    handOver: (path, duration, saved) => {
      app.input({ audioLoaded: { path, duration, saved } });
    },
    player: {
      async load(bytes, path) {
        const loaded = await player.load(bytes, path);
        if (loaded.ok) listener.listen(bytes);
        return loaded;
      },
    },
    stopScore,
    refresh: (notices) => app.refresh(notices),
  });

  app.song = {
    sync(next) {
      // Closing the song stops its analysis; refreshes while a song loads (none held yet) do not.
      if (state && !next) {
        listener.stop();
        heard = { notes: [], spans: [], done: false };
      }
      state = next;
      if (!next) player.unload();
      player.sync(next);
      updateAudioBar();
      updateLane();
    },
    position: () => player.position(),
    playing: () => player.playing(),
    loadSong: songs.loadSong,
    attachSavedSong: songs.attachSavedSong,
  };

  const reconnect: ReconnectDeps = {
    // Kept work counts as changed, so that the next page keeps it too.
    engine: { ...app.engine, dirty: () => app.engine.dirty() || app.keptWork },
    player,
    stopScore,
    refresh: (notices) => app.refresh(notices),
    loadSong: songs.loadSong,
    currentPath: () => app.currentPath,
    setCurrentPath: (path) => {
      app.currentPath = path;
    },
    keepWork: async (work) => (app.keepWork ? app.keepWork(work) : false),
  };

  for (const type of ['audioPlay', 'audioPause', 'audioSeek']) {
    app.effects.set(type, (effect) => {
      runAudioEffect(effect, { player, stopScore });
    });
  }
  app.effects.set('loadAudio', () => songs.pickAndLoadSong());
  app.effects.set('reconnectAudio', () => reloadForReconnect(reconnect));
  app.restoreAfterReconnect = () => restoreAfterReconnect(reconnect);

  startWatchdog({ rebuild: () => player.rebuild(), hasSong: () => app.engine.audio() !== null });
  return { player, songs };
}
