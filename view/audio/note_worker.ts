// The song's analysis, off the page's thread: a module worker that runs the
// engine's pitch tracker (WebAssembly) over the decoded song in pieces, the piece
// at the playhead first and on from there, then the rest, and reports the notes of
// each piece as it is heard. An MP3 is decoded here too, with mpg123 as WebAssembly
// in every browser, the frames a piece needs just before it is heard: no decoder hands
// the page's thread the whole song at once, and a jump far in need not wait for the start.
//
// Messages in:  {type: 'song', id, rate, length, channels}     a new song (drops any other)
//               {type: 'samples', id, channel, from, data}     a slice of one channel
//               {type: 'encoded', id, bytes}                   a new song as its file's bytes
//               {type: 'playhead', id, seconds}                where the song plays or was moved to
// Messages out: {type: 'heard', id, notes, from, to, done}     the notes of the piece [from, to) just heard, in seconds
//               {type: 'undecodable', id, bytes}               the bytes (handed back) are for the page's decoder
//               {type: 'failed', id, message}
import type { HeardNote } from './heard_notes';
import { mp3Frames, type Mp3Stream } from './mp3_frames';
import { MARGIN, PIECE } from './pieces';
import { addSpan, covers, type Span } from './spans';
// The MP3 decoder, a file of its own beside this worker (it holds libmpg123, LGPL).
import { MPEGDecoder } from './mpg123-decoder.js';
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
  /** The MP3 this worker decodes itself; none when the page sends the samples. */
  mp3?: Mp3Source;
}

interface Mp3Source {
  stream: Mp3Stream;
  bytes: Uint8Array;
  decoder: MPEGDecoder;
  /** Frames decoded so far, and the frame the decoder would go on with. */
  decoded: Span[];
  next: number;
  freed: boolean;
}

let song: Song | null = null;

function newSong(id: number, rate: number, length: number, channels: number): Song {
  if (song?.mp3) freeDecoder(song.mp3);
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
 * first such in order; of an MP3 decoded here, the first in order or none (it is decoded first).
 */
function nextPiece(s: Song): number {
  const order = unheard(s);
  const ready = (k: number): boolean => covers(s.received, ...windowOf(s, k));
  if (s.mp3) return order.length > 0 && ready(order[0]) ? order[0] : -1;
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
    if (s.mp3 && !(await decoderReady(s, s.mp3))) return;
    while (song === s) {
      const k = nextPiece(s);
      if (k >= 0) hear(engine, s, k);
      else if (!(s.mp3 && decodeFor(s, s.mp3, unheard(s)[0] ?? -1))) break;
      // Let the next message in between steps (a new song drops this one, a seek reorders).
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } catch (error) {
    if (song === s) scope.postMessage({ type: 'failed', id: s.id, message: String(error) });
  } finally {
    s.busy = false;
  }
}

/** Mixes a decoded slice of one channel into the mono song, scaled by the channel count. */
function mix(s: Song, from: number, data: Float32Array, scale: number): void {
  const n = Math.min(data.length, s.mono.length - from);
  for (let i = Math.max(0, -from); i < n; i++) s.mono[from + i] += data[i] * scale;
}

/** Frames decoded at a time: a few seconds of song, tens of milliseconds of work. */
const CHUNK = 128;
/**
 * Frames decoded and dropped before a jump: a frame may take its data from the bit
 * reservoir of the frames before it, and the synthesis filters carry over a frame too.
 */
const PREROLL = 10;

/** Frees the decoder's memory (once it has started: it cannot be freed before). */
function freeDecoder(m: Mp3Source): void {
  if (m.freed) return;
  m.freed = true;
  m.decoder.ready.then(
    () => m.decoder.free(),
    () => {},
  );
}

/** Whether the decoder started; if not, the page's decoder takes the song. */
async function decoderReady(s: Song, m: Mp3Source): Promise<boolean> {
  try {
    await m.decoder.ready;
    return true;
  } catch {
    m.freed = true;
    if (song === s) {
      song = null;
      scope.postMessage({ type: 'undecodable', id: s.id, bytes: m.bytes.buffer }, [m.bytes.buffer]);
    }
    return false;
  }
}

/**
 * Decodes the next frames piece `k` needs (at most CHUNK), placed as the browser's own
 * decoder places them: frame i starts at sample i * perFrame less the delay a LAME tag
 * names. False when there is nothing left to decode for it.
 */
function decodeFor(s: Song, m: Mp3Source, k: number): boolean {
  if (k < 0 || m.freed) return false;
  const { frames, perFrame, skip, channels } = m.stream;
  const [from, to] = windowOf(s, k);
  let a = Math.floor((from + skip) / perFrame);
  const last = Math.min(frames.length, Math.ceil((to + skip) / perFrame));
  let b = last;
  for (const [f, e] of m.decoded) {
    if (f <= a && a < e) a = e;
    else if (f > a) {
      b = Math.min(b, f);
      break;
    }
  }
  b = Math.min(b, a + CHUNK);
  if (a >= b) return false;
  // Where the decoder stopped, it goes on; anywhere else, it starts a few frames before.
  const p = m.next === a ? a : Math.max(0, a - PREROLL);
  const out = m.decoder.decodeFrames(frames.slice(p, b).map(({ at, size }) => m.bytes.subarray(at, at + size)));
  const drop = (a - p) * perFrame;
  for (let c = 0; c < channels; c++) mix(s, a * perFrame - skip, out.channelData[c].subarray(drop), 1 / channels);
  m.next = b;
  m.decoded = addSpan(m.decoded, a, b);
  // Past the last frame the song is silence, whatever the decoder gave short of its length.
  const end = b === frames.length ? s.mono.length : Math.min(s.mono.length, b * perFrame - skip);
  s.received = addSpan(s.received, Math.max(0, a * perFrame - skip), end);
  if (covers(m.decoded, 0, frames.length)) freeDecoder(m);
  return true;
}

/** Takes a new song as its file's bytes: an MP3 to decode here, anything else for the page. */
function encoded(id: number, bytes: Uint8Array): void {
  const stream = mp3Frames(bytes);
  if (!stream) {
    scope.postMessage({ type: 'undecodable', id, bytes: bytes.buffer }, [bytes.buffer]);
    return;
  }
  const s = (song = newSong(id, stream.rate, stream.length, 1));
  s.mp3 = { stream, bytes, decoder: new MPEGDecoder({ enableGapless: false }), decoded: [], next: -1, freed: false };
  if (s.mono.length === 0) {
    freeDecoder(s.mp3);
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
  mix(s, m.from, m.data, 1 / s.channels);
  const left = (s.pending.get(m.from) ?? s.channels) - 1;
  if (left > 0) s.pending.set(m.from, left);
  else {
    s.pending.delete(m.from);
    s.received = addSpan(s.received, m.from, m.from + m.data.length);
  }
  void work();
};
