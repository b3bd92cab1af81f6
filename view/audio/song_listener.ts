// Hears the loaded song: decodes it (the browser's decoder works off the page's
// thread), hands its samples to the analysis worker in small slices, and passes
// on what the worker has heard so far. No analysis runs on the page's thread.
//
// Usage (audio wiring):
//   const listener = createSongListener({ createWorker, decode, heard: (notes, until, done) => ... });
//   listener.listen(bytes);   // after the player loaded a song
//   listener.stop();          // when the song is closed
import type { SongBytes } from './audio_player';
import type { HeardNote } from './heard_notes';
import { readWav } from './wav_reader';

/** The decoded song as the listener reads it (an AudioBuffer). */
export interface DecodedSong {
  readonly sampleRate: number;
  readonly length: number;
  readonly numberOfChannels: number;
  copyFromChannel(destination: Float32Array, channel: number, start: number): void;
}

export interface ListenerDeps {
  createWorker(): Worker;
  decode(bytes: ArrayBuffer): Promise<DecodedSong>;
  /**
   * Every note heard so far, those of them new since the last call, how far (seconds) the
   * analysis got, and whether it is finished. A new song starts with none, at 0.
   */
  heard(notes: HeardNote[], fresh: HeardNote[], until: number, done: boolean): void;
  /** The analysis could not run; the song still plays. */
  failed?(message: string): void;
}

export interface SongListener {
  listen(bytes: SongBytes): void;
  stop(): void;
}

/** Seconds of samples handed over per message: a copy of a few milliseconds at most. */
const SLICE = 5;
/** The rate songs are decoded at: enough for fundamentals up to 1,300 Hz and their first harmonics. */
export const LISTEN_RATE = 22050;

/** How long the browser's decoder may take before the analysis gives up, rather than wait forever. */
const DECODE_TIMEOUT_MS = 120_000;

export function browserListenerDeps(heard: ListenerDeps['heard'], failed: ListenerDeps['failed']): ListenerDeps {
  return {
    createWorker: () => new Worker(new URL('engine/note-worker.js', document.baseURI), { type: 'module' }),
    // WAV is read here, a slice at a time, which spares the page's thread the browser
    // decoder handing over the whole song at once; other formats go to that decoder.
    decode: (bytes) =>
      Promise.resolve(readWav(bytes)).then(
        (wav) =>
          wav ??
          Promise.race([
            new OfflineAudioContext(1, 1, LISTEN_RATE).decodeAudioData(bytes),
            new Promise<never>((_, reject) =>
              setTimeout(() => reject(new Error('the song could not be decoded')), DECODE_TIMEOUT_MS),
            ),
          ]),
      ),
    heard,
    failed,
  };
}

async function arrayBufferOf(bytes: SongBytes): Promise<ArrayBuffer> {
  // A copy: decoding takes the buffer over, and the player may still hold the bytes.
  if (bytes instanceof ArrayBuffer) return bytes.slice(0);
  if (bytes instanceof Uint8Array) return bytes.slice().buffer;
  return bytes.arrayBuffer();
}

const nextTurn = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

export function createSongListener(deps: ListenerDeps): SongListener {
  // Whatever goes wrong with the notes, the song itself still loads and plays.
  const tell = (notes: HeardNote[], fresh: HeardNote[], until: number, done: boolean): void => {
    try {
      deps.heard(notes, fresh, until, done);
    } catch (error) {
      deps.failed?.(String(error));
    }
  };
  let worker: Worker | null = null;
  let current = 0;
  let all: HeardNote[] = [];

  function ensureWorker(): Worker {
    if (worker) return worker;
    const w = deps.createWorker();
    w.onmessage = (event: MessageEvent) => {
      const m = event.data as
        | { type: 'heard'; id: number; notes: HeardNote[]; until: number; done: boolean }
        | { type: 'failed'; id: number; message: string };
      if (m.id !== current) return;
      if (m.type === 'heard') {
        all = all.concat(m.notes);
        tell(all, m.notes, m.until, m.done);
      } else deps.failed?.(m.message);
    };
    w.onerror = (event) => deps.failed?.(event.message || 'the worker did not start');
    worker = w;
    return w;
  }

  async function listen(bytes: SongBytes, id: number): Promise<void> {
    let song: DecodedSong;
    try {
      song = await deps.decode(await arrayBufferOf(bytes));
    } catch (error) {
      if (id === current) deps.failed?.(error instanceof Error ? error.message : String(error));
      return;
    }
    if (id !== current) return;
    const w = ensureWorker();
    const rate = song.sampleRate;
    w.postMessage({ type: 'song', id, rate, length: song.length, channels: song.numberOfChannels });
    const step = SLICE * rate;
    // From the start, channel by channel per slice, so the worker can begin at once.
    for (let from = 0; from < song.length; from += step) {
      for (let channel = 0; channel < song.numberOfChannels; channel++) {
        if (id !== current) return;
        const data = new Float32Array(Math.min(step, song.length - from));
        song.copyFromChannel(data, channel, from);
        w.postMessage({ type: 'samples', id, channel, from, data }, [data.buffer]);
      }
      await nextTurn();
    }
  }

  return {
    listen(bytes) {
      current += 1;
      all = [];
      tell(all, [], 0, false);
      listen(bytes, current).catch((error: unknown) => deps.failed?.(String(error)));
    },
    stop() {
      current += 1;
    },
  };
}
