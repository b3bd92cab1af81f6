// Hears the loaded song: reads a WAV itself, has the analysis worker decode an MP3
// and gives other songs (FLAC, M4A, Ogg) to the browser's decoder, then
// hands the samples to the worker in small slices, those at the playhead first, and
// passes on what the worker has heard so far. No analysis runs on the page's thread.
//
// Usage (audio wiring):
//   const listener = createSongListener({ createWorker, decode, heard: (notes, fresh, spans, done) => ... });
//   listener.listen(bytes);   // after the player loaded a song
//   listener.playhead(t);     // as the song plays or is moved (cheap: sends only real moves)
//   listener.stop();          // when the song is closed
import type { SongBytes } from './audio_player';
import type { HeardNote } from './heard_notes';
import { pieceReadFrom } from './pieces';
import { addSpan, type Span } from './spans';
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
   * Every note heard so far (by start), those of them new since the last call, the spans
   * of the song heard (seconds), and whether it is all heard. A new song starts with none.
   */
  heard(notes: HeardNote[], fresh: HeardNote[], spans: Span[], done: boolean): void;
  /** The analysis could not run; the song still plays. */
  failed?(message: string): void;
}

export interface SongListener {
  listen(bytes: SongBytes): void;
  playhead(seconds: number): void;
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
    // The browser's decoder hands the whole song to the page's thread at once (a long
    // task that grows with the song): only for songs neither the page nor the worker reads.
    decode: (bytes) =>
      Promise.race([
        new OfflineAudioContext(1, 1, LISTEN_RATE).decodeAudioData(bytes),
        new Promise<never>((_, reject) =>
          setTimeout(() => reject(new Error('the song could not be decoded')), DECODE_TIMEOUT_MS),
        ),
      ]),
    heard,
    failed,
  };
}

const nextTurn = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** Bytes copied per turn of the page's thread: a few milliseconds at most. */
const COPY_STEP = 1 << 20;

async function arrayBufferOf(bytes: SongBytes): Promise<ArrayBuffer> {
  // A copy: the worker takes it over, and the player may still hold the bytes. A song of
  // several megabytes copied at once would hold the page's thread: a piece per turn.
  if (!(bytes instanceof ArrayBuffer) && !(bytes instanceof Uint8Array)) return bytes.arrayBuffer();
  const source = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const copy = new Uint8Array(source.length);
  for (let at = 0; at < source.length; at += COPY_STEP) {
    if (at > 0) await nextTurn();
    copy.set(source.subarray(at, at + COPY_STEP), at);
  }
  return copy.buffer;
}

/** How far the playhead must move, and how often at most, before the worker is told. */
const PLAYHEAD_STEP = 2;
const PLAYHEAD_MS = 250;

type FromWorker =
  | { type: 'heard'; id: number; notes: HeardNote[]; from: number; to: number; done: boolean }
  | { type: 'undecodable'; id: number; bytes: ArrayBuffer }
  | { type: 'failed'; id: number; message: string };

export function createSongListener(deps: ListenerDeps): SongListener {
  // Whatever goes wrong with the notes, the song itself still loads and plays.
  const tell = (notes: HeardNote[], fresh: HeardNote[], spans: Span[], done: boolean): void => {
    try {
      deps.heard(notes, fresh, spans, done);
    } catch (error) {
      deps.failed?.(String(error));
    }
  };
  let worker: Worker | null = null;
  let current = 0;
  let all: HeardNote[] = [];
  let spans: Span[] = [];
  /** The playhead as last known, and as last told to the worker (when). */
  let playhead = 0;
  let told = { seconds: -Infinity, at: -Infinity };
  let pendingTell: ReturnType<typeof setTimeout> | null = null;

  function ensureWorker(): Worker {
    if (worker) return worker;
    const w = deps.createWorker();
    w.onmessage = (event: MessageEvent) => {
      const m = event.data as FromWorker;
      if (m.id !== current) return;
      if (m.type === 'heard') {
        all = all.concat(m.notes).sort((a, b) => a.start - b.start);
        spans = addSpan(spans, m.from, m.to);
        tell(all, m.notes, spans, m.done);
      } else if (m.type === 'undecodable') {
        // Anything the worker heard before it gave up is heard again.
        all = [];
        spans = [];
        tell(all, [], spans, false);
        decodeHere(m.bytes, m.id).catch((error: unknown) => deps.failed?.(String(error)));
      } else deps.failed?.(m.message);
    };
    w.onerror = (event) => deps.failed?.(event.message || 'the worker did not start');
    worker = w;
    return w;
  }

  function tellPlayhead(w: Worker, id: number, throttle = true): void {
    told = { seconds: playhead, at: throttle ? Date.now() : -Infinity };
    w.postMessage({ type: 'playhead', id, seconds: playhead });
  }

  async function send(song: DecodedSong, id: number): Promise<void> {
    const w = ensureWorker();
    const rate = song.sampleRate;
    w.postMessage({ type: 'song', id, rate, length: song.length, channels: song.numberOfChannels });
    tellPlayhead(w, id, false);
    const step = SLICE * rate;
    const slices = Math.ceil(song.length / step);
    const sent = new Array<boolean>(slices).fill(false);
    // Channel by channel per slice, so the worker can begin at once: from where the
    // piece at the playhead reads on, then the rest.
    for (let left = slices; left > 0; left--) {
      const first = Math.floor((pieceReadFrom(playhead) * rate) / step);
      let k = sent.indexOf(false, first);
      if (k < 0) k = sent.indexOf(false);
      sent[k] = true;
      const from = k * step;
      for (let channel = 0; channel < song.numberOfChannels; channel++) {
        if (id !== current) return;
        const data = new Float32Array(Math.min(step, song.length - from));
        song.copyFromChannel(data, channel, from);
        w.postMessage({ type: 'samples', id, channel, from, data }, [data.buffer]);
      }
      await nextTurn();
    }
  }

  async function decodeHere(bytes: ArrayBuffer, id: number): Promise<void> {
    let song: DecodedSong;
    try {
      song = await deps.decode(bytes);
    } catch (error) {
      if (id === current) deps.failed?.(error instanceof Error ? error.message : String(error));
      return;
    }
    if (id === current) await send(song, id);
  }

  async function listen(bytes: SongBytes, id: number): Promise<void> {
    // Tasks of its own, apart from the refresh that shows the new song.
    await nextTurn();
    const buffer = await arrayBufferOf(bytes);
    if (id !== current) return;
    // WAV is read here, a slice at a time; anything else goes to the worker, which
    // decodes an MP3 itself and hands the rest back for the page's decoder.
    const wav = readWav(buffer);
    if (wav) return send(wav, id);
    const w = ensureWorker();
    // Handed over, not copied; the worker hands the bytes back when they are not for it.
    w.postMessage({ type: 'encoded', id, bytes: buffer }, [buffer]);
    tellPlayhead(w, id, false);
  }

  return {
    listen(bytes) {
      current += 1;
      all = [];
      spans = [];
      playhead = 0;
      tell(all, [], spans, false);
      listen(bytes, current).catch((error: unknown) => deps.failed?.(String(error)));
    },
    playhead(seconds) {
      // A media element may answer NaN while it loads.
      if (!Number.isFinite(seconds)) return;
      playhead = seconds;
      if (!worker || Math.abs(seconds - told.seconds) < PLAYHEAD_STEP || pendingTell) return;
      const w = worker;
      const id = current;
      // At most one message per interval; the last position of a burst still goes.
      pendingTell = setTimeout(
        () => {
          pendingTell = null;
          if (id === current && Math.abs(playhead - told.seconds) >= PLAYHEAD_STEP) tellPlayhead(w, id);
        },
        Math.max(0, told.at + PLAYHEAD_MS - Date.now()),
      );
    },
    stop() {
      current += 1;
    },
  };
}
