// The song's analysis, off the page's thread: a module worker that runs the
// engine's pitch tracker (WebAssembly) over the decoded song in pieces, the piece
// at the playhead first and on from there, then the rest, and reports the notes of
// each piece as it is heard. An MP3 is decoded here too, with WebCodecs where the
// browser has it, so that no decoder hands the page's thread the whole song at once.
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
  decoder?: AudioDecoder;
  decoding?: boolean;
}

let song: Song | null = null;

function newSong(id: number, rate: number, length: number, channels: number): Song {
  if (song?.decoder?.state === 'configured') song.decoder.close();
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

/**
 * The next piece to hear: the first unheard one from the playhead on, else from the start;
 * one whose samples are all here. While this worker still decodes the song, pieces before
 * the playhead wait: hearing them would hold up the decoding of the piece wanted.
 */
function nextPiece(s: Song): number {
  const keys = [...s.heard.keys()];
  const order = keys.filter((k) => k >= s.wanted).concat(s.decoding ? [] : keys.filter((k) => k < s.wanted));
  return order.find((k) => !s.heard[k] && covers(s.received, ...windowOf(s, k))) ?? -1;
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
    for (let k = nextPiece(s); song === s && k >= 0; k = nextPiece(s)) {
      hear(engine, s, k);
      // Let the next message in between pieces (a new song drops this one, a seek reorders).
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } catch (error) {
    scope.postMessage({ type: 'failed', id: s.id, message: String(error) });
  } finally {
    s.busy = false;
  }
}

/** Mixes a decoded slice of one channel into the mono song, scaled by the channel count. */
function mix(s: Song, from: number, data: Float32Array, scale: number): void {
  const n = Math.min(data.length, s.mono.length - from);
  for (let i = Math.max(0, -from); i < n; i++) s.mono[from + i] += data[i] * scale;
}

/** Whether this worker can decode the MP3 itself. */
async function canDecode(stream: Mp3Stream): Promise<boolean> {
  if (typeof AudioDecoder === 'undefined' || stream.frames.length === 0) return false;
  try {
    const config = { codec: 'mp3', sampleRate: stream.rate, numberOfChannels: stream.channels };
    return (await AudioDecoder.isConfigSupported(config)).supported === true;
  } catch {
    return false;
  }
}

async function decodeMp3(id: number, bytes: Uint8Array): Promise<void> {
  const stream = mp3Frames(bytes);
  if (!stream || !(await canDecode(stream))) {
    scope.postMessage({ type: 'undecodable', id, bytes: bytes.buffer }, [bytes.buffer]);
    return;
  }
  if (song && song.id > id) return;
  const s = (song = newSong(id, stream.rate, stream.length, 1));
  // The decoder's output in order, placed as the browser's own decoder places it: the
  // delay a LAME tag names is dropped from the start.
  let produced = -stream.skip;
  let wake = (): void => {};
  const decoder = new AudioDecoder({
    output(data) {
      const n = data.numberOfFrames;
      const plane = new Float32Array(n);
      for (let c = 0; c < data.numberOfChannels; c++) {
        data.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
        mix(s, produced, plane, 1 / data.numberOfChannels);
      }
      data.close();
      s.received = addSpan(s.received, 0, Math.min(s.mono.length, Math.max(0, produced + n)));
      produced += n;
      if (song === s) void work();
    },
    error() {
      // Some browsers offer the decoder but cannot decode with it (WebKitGTK 2.50 for one):
      // the page's decoder takes the song over, from the start.
      if (song === s) {
        song = null;
        scope.postMessage({ type: 'undecodable', id, bytes: bytes.buffer }, [bytes.buffer]);
      }
      wake();
    },
  });
  s.decoder = decoder;
  s.decoding = true;
  decoder.configure({ codec: 'mp3', sampleRate: stream.rate, numberOfChannels: stream.channels });
  const frameUs = (stream.perFrame / stream.rate) * 1e6;
  // A few frames at a time, so a new song need not wait for the whole of this one.
  for (let i = 0; i < stream.frames.length && song === s; i++) {
    const { at, size } = stream.frames[i];
    decoder.decode(
      new EncodedAudioChunk({ type: 'key', timestamp: Math.round(i * frameUs), data: bytes.subarray(at, at + size) }),
    );
    if (decoder.decodeQueueSize > 64)
      await new Promise<void>((resolve) => {
        wake = resolve;
        decoder.addEventListener('dequeue', () => resolve(), { once: true });
      });
  }
  if (song !== s) return;
  try {
    await decoder.flush();
  } catch {
    return; // the error above handed the song over
  }
  decoder.close();
  s.decoding = false;
  // Whatever the decoder left short of the length counts as silence.
  s.received = addSpan(s.received, 0, s.mono.length);
  if (s.mono.length === 0) scope.postMessage({ type: 'heard', id, notes: [], from: 0, to: 0, done: true });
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
    decodeMp3(m.id, new Uint8Array(m.bytes)).catch((error: unknown) =>
      scope.postMessage({ type: 'failed', id: m.id, message: String(error) }),
    );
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
