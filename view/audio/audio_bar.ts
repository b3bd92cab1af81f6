// The audio bar along the foot of the window: state, song name, time, a track with
// the loop and the playhead (a press on it seeks), the loop text and the speed.
// Its looks are in audio_bar.css (load it with the page's style sheet).
//
// Usage (main module):
//   const bar = createAudioBar(document.getElementById("audiobar")!);
//   bar.onSeek((t) => player.seek(t));      // straight to the player: no Editor call, no notice
//   const updateAudioBar = audioBarUpdater(bar, player, () => engineAudioState());
//   player.onTick(updateAudioBar);          // and call updateAudioBar() in every refresh
//   // in runEffect: if (runAudioEffect(effect, { player, stopScore: () => scoreView.stop() })) return;

import { fileNameOf } from '../../base/paths';
import type { AudioState } from '../../base/records';
import type { AudioPlayer } from './audio_player';
import { formatTime } from './format';

export interface AudioBar {
  /** Draws the bar for a song, or hides it when there is none. */
  show(state: AudioState | null, position: number, playing: boolean): void;
  /** The callback receives the time pressed on the track. */
  onSeek(callback: (time: number) => void): void;
}

export function createAudioBar(root: HTMLElement): AudioBar {
  const part = (tag: string, id: string, parent: HTMLElement = root): HTMLElement => {
    const el = document.createElement(tag);
    el.id = id;
    // A blank between the bar's parts, so that its text reads as words (the self-test
    // records it); in the flex row a blank between items takes no room.
    if (parent === root && root.firstChild) root.appendChild(document.createTextNode(' '));
    parent.appendChild(el);
    return el;
  };
  root.replaceChildren();
  const state = part('span', 'ab-state');
  const name = part('span', 'ab-name');
  const time = part('span', 'ab-time');
  const track = part('div', 'ab-track');
  const loop = part('div', 'ab-loop', track);
  const head = part('div', 'ab-head', track);
  const loopText = part('span', 'ab-loop-text');
  const speed = part('span', 'ab-speed');

  let duration = 0;
  let seek: (time: number) => void = () => {};

  track.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(duration > 0)) return;
    const box = track.getBoundingClientRect();
    const fraction = box.width > 0 ? (event.clientX - box.left) / box.width : 0;
    event.preventDefault();
    seek(duration * Math.min(1, Math.max(0, fraction)));
  });

  const percent = (t: number): number => (duration > 0 ? (t / duration) * 100 : 0);

  return {
    show(audio, position, playing) {
      if (!audio) {
        root.hidden = true;
        document.body.classList.remove('has-audio');
        return;
      }
      root.hidden = false;
      document.body.classList.add('has-audio');
      duration = audio.duration;

      state.textContent = playing ? '▶' : '❚❚';
      name.textContent = fileNameOf(audio.path);
      time.textContent = `${formatTime(position)} / ${formatTime(audio.duration)}`;
      head.style.left = `calc(${percent(position)}% - 1px)`;

      const start = audio.loopStart ?? null;
      const end = audio.loopEnd ?? null;
      loop.hidden = start === null && end === null;
      const active = start !== null && end !== null;
      loop.classList.toggle('partial', !active && !loop.hidden);
      if (!loop.hidden) {
        loop.style.left = `${percent(start ?? (end as number))}%`;
        loop.style.width = active ? `${percent(end - start)}%` : '2px';
      }
      loopText.textContent = active
        ? `loop ${formatTime(start)}–${formatTime(end)}`
        : start !== null
          ? `loop from ${formatTime(start)}`
          : end !== null
            ? `loop to ${formatTime(end)}`
            : 'no loop';

      speed.textContent = `${audio.speed}%`;
      speed.classList.toggle('slow', audio.speed < 100);
    },

    onSeek(callback) {
      seek = callback;
    },
  };
}

/** `updateAudioBar`: the Editor's song, the player's own position and playing state. */
export function audioBarUpdater(
  bar: AudioBar,
  player: Pick<AudioPlayer, 'position' | 'playing'>,
  audioState: () => AudioState | null,
): () => void {
  return () => bar.show(audioState(), player.position(), player.playing());
}

export interface AudioEffect {
  type: string;
  from?: unknown;
  to?: unknown;
}

export interface AudioEffectContext {
  player: Pick<AudioPlayer, 'play' | 'pause' | 'seek'>;
  /** Stops tab playback, so that song and tab never sound together. */
  stopScore: () => void;
}

const seconds = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Carries out the song Effects; answers false for any other Effect. */
export function runAudioEffect(effect: AudioEffect, ctx: AudioEffectContext): boolean {
  switch (effect.type) {
    case 'audioPlay':
      ctx.stopScore();
      ctx.player.play(seconds(effect.from));
      return true;
    case 'audioPause':
      ctx.player.pause();
      return true;
    case 'audioSeek':
      ctx.player.seek(seconds(effect.to));
      return true;
    default:
      return false;
  }
}
