// The song's analysis, off the page's thread: a module worker that runs the
// engine's pitch tracker (WebAssembly) over the decoded song in pieces, the piece
// at the playhead first and on from there, then the rest, and reports the notes of
// each piece as it is heard. FLAC, Ogg Vorbis and MP3 are decoded here too, with
// decoders compiled to WebAssembly, in every browser, a part at a time between pieces:
// no decoder hands the page's thread the whole song at once.
//
// Messages in:  {type: 'song', id, rate, length, channels}     a new song (drops any other)
//               {type: 'samples', id, channel, from, data}     a slice of one channel
//               {type: 'encoded', id, bytes}                   a new song as its file's bytes
//               {type: 'playhead', id, seconds}                where the song plays or was moved to
// Messages out: {type: 'heard', id, notes, from, to, done}     the notes of the piece [from, to) just heard, in seconds
//               {type: 'undecodable', id, bytes}               the bytes (handed back) are for the page's decoder
//               {type: 'failed', id, message}
import { mix, type EncodedSong } from './encoded_song';
import { flacSong } from './flac_song';
import type { HeardNote } from './heard_notes';
import { mp3Song } from './mp3_song';
import { oggVorbisSong } from './ogg_vorbis_song';
import { MARGIN, PIECE } from './pieces';
import { addSpan, covers, type Span } from './spans';
// The engine module beside this worker (kept an import by the page build: a static one,
// which every browser's module workers take).
import createEngine from './quillbar-engine.mjs';

interface TrackerModule {
  trackNotes(samples: Float32Array, rate: number, offset: number): string;
}

type Incoming =
  | { type: 'song'; id: number; rate: number; length: number; channels: number }
  | { type: 'samples'; id: number; channel: number; from: number; data: Float32Array }
  | { type: 'encoded'; id: number; bytes: ArrayBuffer }
  | { type: 'playhead'; id: number; seconds: number };

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<Incoming>) => void) | null;
};

let tracker: Promise<TrackerModule> | null = null;
function loadTracker(): Promise<TrackerModule> {
  return (tracker ??= createEngine({}));
}

interface Song {
  id: number;
  rate: number;
  channels: number;
  mono: Float32Array;
  /** Samples received in every channel, and how many channels each slice still waits for. */
  received: Span[];
  pending: Map<number, number>;
  /** Pieces heard; the piece the playhead is in. */
  heard: boolean[];
  wanted: number;
  /** The earliest start of a note reported by the piece after each piece, heard first. */
  carried: number[];
  busy: boolean;
  /** The song this worker decodes itself; none when the page sends the samples. */
  encoded?: EncodedSong;
}

let song: Song | null = null;

function newSong(id: number, rate: number, length: number, channels: number): Song {
  song?.encoded?.free();
  const pieces = Math.ceil(length / (PIECE * rate));
  return {
    id,
    rate,
    channels,
    mono: new Float32Array(length),
    received: [],
    pending: new Map(),
    heard: new Array<boolean>(pieces).fill(false),
    wanted: 0,
    carried: new Array<number>(pieces).fill(Infinity),
    busy: false,
  };
}

/** The samples piece `k` reads, with its margins. */
function windowOf(s: Song, k: number): [number, number] {
  const step = PIECE * s.rate;
  return [Math.max(0, k * step - MARGIN * s.rate), Math.min(s.mono.length, (k + 1) * step + MARGIN * s.rate)];
}

/** The unheard pieces in the order they are heard: from the playhead on, then from the start. */
function unheard(s: Song): number[] {
  const keys = [...s.heard.keys()].filter((k) => !s.heard[k]);
  return keys.filter((k) => k >= s.wanted).concat(keys.filter((k) => k < s.wanted));
}

/**
 * The next piece to hear, one whose samples are all here: of a song the page sends, the
 * first such in order; of a song decoded here, the first in order or none (it is decoded first).
 */
function nextPiece(s: Song): number {
  const order = unheard(s);
  const ready = (k: number): boolean => covers(s.received, ...windowOf(s, k));
  if (s.encoded) return order.length > 0 && ready(order[0]) ? order[0] : -1;
  return order.find(ready) ?? -1;
}

function hear(engine: TrackerModule, s: Song, k: number): void {
  const [from, to] = windowOf(s, k);
  const heard = JSON.parse(engine.trackNotes(s.mono.subarray(from, to), s.rate, from / s.rate)) as HeardNote[];
  const step = PIECE * s.rate;
  const start = (k * step) / s.rate;
  const last = k === s.heard.length - 1;
  const stop = last ? s.mono.length / s.rate : ((k + 1) * step) / s.rate;
  const before = k > 0 && !s.heard[k - 1];
  const after = !last && s.heard[k + 1];
  // A note belongs to the piece it starts in. With the piece before not heard yet, the
  // note already sounding at this piece's start comes with it; that piece, heard later,
  // stops short of it.
  const fresh = heard.filter(
    (n) =>
      (n.start >= start || (before && n.end > start && n.start >= start - MARGIN)) &&
      (last || n.start < (after ? Math.min(stop, s.carried[k] - 0.1) : stop)),
  );
  if (before) s.carried[k - 1] = Math.min(Infinity, ...fresh.filter((n) => n.start < start).map((n) => n.start));
  s.heard[k] = true;
  const done = s.heard.every(Boolean);
  scope.postMessage({ type: 'heard', id: s.id, notes: fresh, from: start, to: stop, done });
}

async function work(): Promise<void> {
  const s = song;
  if (!s || s.busy) return;
  s.busy = true;
  try {
    const engine = await loadTracker();
    if (s.encoded && !(await decoderReady(s, s.encoded))) return;
    while (song === s) {
      const k = nextPiece(s);
      if (k >= 0) hear(engine, s, k);
      else if (!(s.encoded && decodeFor(s, s.encoded, unheard(s)[0] ?? -1))) break;
      // Let the next message in between steps (a new song drops this one, a seek reorders).
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } catch (error) {
    if (song === s) scope.postMessage({ type: 'failed', id: s.id, message: String(error) });
  } finally {
    s.busy = false;
  }
}

/** Whether the decoder started; if not, the page's decoder takes the song. */
async function decoderReady(s: Song, e: EncodedSong): Promise<boolean> {
  try {
    await e.ready;
    return true;
  } catch {
    if (song === s) {
      song = null;
      scope.postMessage({ type: 'undecodable', id: s.id, bytes: e.bytes.buffer }, [e.bytes.buffer]);
    }
    return false;
  }
}

/** Decodes the next part piece `k` needs; false when there is nothing left to decode for it. */
function decodeFor(s: Song, e: EncodedSong, k: number): boolean {
  if (k < 0) return false;
  const span = e.decode(s.mono, ...windowOf(s, k));
  if (!span) return false;
  s.received = addSpan(s.received, ...span);
  return true;
}

/**
 * Takes a new song as its file's bytes: a FLAC, an Ogg Vorbis or an MP3 to decode here,
 * anything else (M4A, Opus, ...) for the page.
 */
function encoded(id: number, bytes: Uint8Array): void {
  const e = flacSong(bytes) ?? oggVorbisSong(bytes) ?? mp3Song(bytes);
  if (!e) {
    scope.postMessage({ type: 'undecodable', id, bytes: bytes.buffer }, [bytes.buffer]);
    return;
  }
  const s = (song = newSong(id, e.rate, e.length, 1));
  s.encoded = e;
  if (s.mono.length === 0) {
    e.free();
    scope.postMessage({ type: 'heard', id, notes: [], from: 0, to: 0, done: true });
    return;
  }
  void work();
}

scope.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'song') {
    song = newSong(m.id, m.rate, m.length, m.channels);
    if (m.length === 0) scope.postMessage({ type: 'heard', id: m.id, notes: [], from: 0, to: 0, done: true });
    return;
  }
  if (m.type === 'encoded') {
    encoded(m.id, new Uint8Array(m.bytes));
    return;
  }
  const s = song;
  if (!s || m.id !== s.id) return;
  if (m.type === 'playhead') {
    const k = Math.floor(m.seconds / PIECE);
    s.wanted = Number.isFinite(k) ? Math.max(0, Math.min(s.heard.length - 1, k)) : 0;
    return;
  }
  // Channels are mixed to mono as they come; a slice counts as received once all its channels are.
  mix(s.mono, m.from, m.data, 1 / s.channels);
  const left = (s.pending.get(m.from) ?? s.channels) - 1;
  if (left > 0) s.pending.set(m.from, left);
  else {
    s.pending.delete(m.from);
    s.received = addSpan(s.received, m.from, m.from + m.data.length);
  }
  void work();
};
