// The song player: one loaded song on an audio element, played from a time at the
// song's speed (pitch kept), wrapping from the loop end back to the loop start.
//
// Usage (audio_wiring.ts):
//   const player = createAudioPlayer();
//   player.onTick(updateAudioBar);                       // redraw the bar while playing
//   player.onEnded(() => app.input({ audioEnded: true }));
//   // on every refresh: if (!audio) player.unload(); player.sync(audio); updateAudioBar();
//   const r = await player.load(bytes, path);            // {ok, duration} or {ok: false, reason}
// Every engine input carries player.position() as the Editor's clock (ui/main.ts).
//
// It knows nothing of the Editor: the Effects drive play, pause and seek, and the
// AudioState handed to `sync` gives the speed and the loop.
import type { AudioState } from '../../base/records';

export type LoadResult = { ok: true; duration: number } | { ok: false; reason: string };

/** The song's bytes as the host hands them over. */
export type SongBytes = Blob | ArrayBuffer | Uint8Array;

export interface AudioPlayer {
  /** Loads a song; a failure leaves the song loaded before untouched. */
  load(bytes: SongBytes, path: string): Promise<LoadResult>;
  unload(): void;
  play(time: number): void;
  pause(): void;
  seek(time: number): void;
  position(): number;
  playing(): boolean;
  sync(state: AudioState | null): void;
  /** A fresh media element at the same place and playing state (after sleep or a device change). */
  rebuild(): void;
  onTick(callback: () => void): void;
  onEnded(callback: () => void): void;
}

/** The part of an audio element the player uses. */
export interface Media {
  preload: string;
  preservesPitch: boolean;
  src: string;
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  playbackRate: number;
  defaultPlaybackRate: number;
  play(): Promise<void> | void;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** What the player needs of the platform; tests hand in fakes. */
export interface MediaPlatform {
  createMedia(): Media;
  createSource(bytes: Blob): string;
  releaseSource(url: string): void;
  every(ms: number, fn: () => void): unknown;
  cancel(timer: unknown): void;
}

export function browserMediaPlatform(): MediaPlatform {
  return {
    createMedia: () => document.createElement('audio'),
    createSource: (blob) => URL.createObjectURL(blob),
    releaseSource: (url) => URL.revokeObjectURL(url),
    every: (ms, fn) => window.setInterval(fn, ms),
    cancel: (timer) => window.clearInterval(timer as number),
  };
}

const MEDIA_TYPES: Record<string, string> = {
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  mp4: 'audio/mp4',
  aac: 'audio/aac',
  wav: 'audio/wav',
  aif: 'audio/aiff',
  aiff: 'audio/aiff',
  flac: 'audio/flac',
  caf: 'audio/x-caf',
};

/** The media type for a song path by its extension; empty lets the platform guess. */
export function mediaTypeOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return '';
  return MEDIA_TYPES[name.slice(dot + 1).toLowerCase()] ?? '';
}

/**
 * The loop wrap of one tick: the loop start to jump to, or null to play on.
 * Only a position that lay inside the loop at the previous tick wraps, so a seek
 * past the loop end plays on to the end of the song.
 */
export function loopWrapTarget(
  state: Pick<AudioState, 'loopStart' | 'loopEnd'>,
  last: number,
  now: number,
): number | null {
  const start = state.loopStart;
  const end = state.loopEnd;
  if (start == null || end == null) return null;
  return last >= start && last < end && now >= end ? start : null;
}

export const TICK_MS = 10;
/**
 * WebKit's GStreamer back end may announce the metadata of a short MP3 or AAC song with
 * a duration of 0 and fill it in a moment later without telling: look again for a while
 * before calling a song empty.
 */
export const DURATION_POLL_MS = 50;
export const DURATION_GRACE_MS = 2000;
const CANT_DECODE = "its format can't be played";
const NO_AUDIO = 'it has no audio that can be played';

interface Song {
  media: Media;
  url: string;
  ended: () => void;
}

export function createAudioPlayer(platform: MediaPlatform = browserMediaPlatform()): AudioPlayer {
  let song: Song | null = null;
  let state: AudioState | null = null;
  let last = 0;
  let ticker: unknown = null;
  // Set while a rebuilt element waits for its metadata: where to resume, and whether to play.
  let pending: { at: number; playing: boolean } | null = null;
  let tickCallback: () => void = () => {};
  let endedCallback: () => void = () => {};

  function tryPlay(media: Media): void {
    // The platform may refuse to start; the ticker still runs and the position stays.
    try {
      void Promise.resolve(media.play()).catch(() => {});
    } catch {
      /* refused */
    }
  }

  function stopTicker(): void {
    if (ticker !== null) platform.cancel(ticker);
    ticker = null;
  }

  function startTicker(): void {
    stopTicker();
    ticker = platform.every(TICK_MS, tick);
  }

  function tick(): void {
    if (!song || !state || pending) return;
    const now = song.media.currentTime;
    const to = loopWrapTarget(state, last, now);
    if (to !== null) song.media.currentTime = to;
    last = to ?? now;
    tickCallback();
  }

  function applySpeed(): void {
    if (!song || !state) return;
    const rate = state.speed / 100;
    // The default rate too, so that a reload of the element keeps the speed.
    song.media.defaultPlaybackRate = rate;
    song.media.playbackRate = rate;
  }

  function createMedia(url: string): { media: Media; ended: () => void } {
    const media = platform.createMedia();
    // Not "auto": WebKitGTK's eager read of an in-memory MP3 of more than about 2 MB seeks
    // past what it has buffered, that read of the source fails, and the song is refused as
    // unplayable. Reading the metadata first, then the rest as it plays, loads every size.
    media.preload = 'metadata';
    media.preservesPitch = true;
    const ended = (): void => {
      // A pause stops the ticker; an end the element reports after it (the pause landed as
      // the song ran out) must not start the loop again behind the paused Editor's back.
      if (!song || song.media !== media || ticker === null) return;
      stopTicker();
      // A loop that reaches the very end of the song ends the element before a tick
      // can wrap it; it is still a loop, so go round again.
      if (state && loopWrapTarget(state, last, Number.POSITIVE_INFINITY) !== null) {
        media.currentTime = state.loopStart as number;
        last = media.currentTime;
        tryPlay(media);
        startTicker();
        tickCallback();
        return;
      }
      endedCallback();
    };
    media.addEventListener('ended', ended);
    media.src = url;
    return { media, ended };
  }

  /** Stops an element and makes it let go of its data. */
  function dropMedia(media: Media, ended: () => void): void {
    media.removeEventListener('ended', ended);
    media.pause();
    media.removeAttribute('src');
    media.load();
  }

  function metadataOrError(media: Media): Promise<boolean> {
    return new Promise((resolve) => {
      const done = (ok: boolean) => () => {
        media.removeEventListener('loadedmetadata', onMeta);
        media.removeEventListener('error', onError);
        resolve(ok);
      };
      const onMeta = done(true);
      const onError = done(false);
      media.addEventListener('loadedmetadata', onMeta);
      media.addEventListener('error', onError);
    });
  }

  function position(): number {
    if (!song) return 0;
    return pending ? pending.at : song.media.currentTime;
  }

  function playing(): boolean {
    if (!song) return false;
    return pending ? pending.playing : !song.media.paused;
  }

  const usable = (d: number): boolean => Number.isFinite(d) && d > 0;

  /** The element's duration once usable, or whatever it says when the grace time is over. */
  function settledDuration(media: Media): Promise<number> {
    if (usable(media.duration)) return Promise.resolve(media.duration);
    return new Promise((resolve) => {
      let waited = 0;
      const timer = platform.every(DURATION_POLL_MS, () => {
        waited += DURATION_POLL_MS;
        if (!usable(media.duration) && waited < DURATION_GRACE_MS) return;
        platform.cancel(timer);
        resolve(media.duration);
      });
    });
  }

  function unload(): void {
    stopTicker();
    pending = null;
    if (!song) return;
    dropMedia(song.media, song.ended);
    platform.releaseSource(song.url);
    song = null;
  }

  return {
    async load(bytes, path) {
      const url = platform.createSource(new Blob([bytes as BlobPart], { type: mediaTypeOf(path) }));
      const { media, ended } = createMedia(url);
      const decoded = await metadataOrError(media);
      const duration = decoded ? await settledDuration(media) : Number.NaN;
      const reason = !decoded ? CANT_DECODE : usable(duration) ? null : NO_AUDIO;
      if (reason !== null) {
        dropMedia(media, ended);
        platform.releaseSource(url);
        return { ok: false, reason };
      }
      unload();
      song = { media, url, ended };
      last = 0;
      applySpeed();
      return { ok: true, duration };
    },

    unload,

    play(time) {
      if (!song) return;
      applySpeed();
      last = time;
      if (pending) {
        pending = { at: time, playing: true };
        return;
      }
      song.media.currentTime = time;
      tryPlay(song.media);
      startTicker();
    },

    pause() {
      if (!song) return;
      stopTicker();
      if (pending) pending.playing = false;
      else song.media.pause();
      tickCallback();
    },

    seek(time) {
      if (!song) return;
      if (pending) pending.at = time;
      else song.media.currentTime = time;
      last = time;
      tickCallback();
    },

    position,
    playing,

    sync(next) {
      state = next;
      applySpeed();
    },

    rebuild() {
      if (!song) return;
      const resume = { at: position(), playing: playing() };
      stopTicker();
      dropMedia(song.media, song.ended);
      const { media, ended } = createMedia(song.url);
      song.media = media;
      song.ended = ended;
      pending = resume;
      const onMeta = (): void => {
        media.removeEventListener('loadedmetadata', onMeta);
        // A later rebuild or load has replaced this element: it must not act.
        if (!song || song.media !== media || !pending) return;
        const { at, playing } = pending;
        pending = null;
        media.currentTime = at;
        last = at;
        applySpeed();
        if (playing) {
          tryPlay(media);
          startTicker();
        }
      };
      media.addEventListener('loadedmetadata', onMeta);
    },

    onTick(callback) {
      tickCallback = callback;
    },

    onEnded(callback) {
      endedCallback = callback;
    },
  };
}
