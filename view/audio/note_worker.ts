// The song's analysis, off the page's thread: a module worker that runs the
// engine's pitch tracker (WebAssembly) over the decoded song, piece by piece from
// the start, and reports the notes heard so far after each piece.
//
// Messages in:  {type: 'song', id, rate, length, channels}     a new song (drops any other)
//               {type: 'samples', id, channel, from, data}     a slice of one channel
// Messages out: {type: 'heard', id, notes, until, done}        the notes of the piece just heard; `until` in seconds
//               {type: 'failed', id, message}
import type { HeardNote } from './heard_notes';
// The engine module beside this worker (kept an import by the page build: a static one,
// which every browser's module workers take).
import createEngine from './quillbar-engine.mjs';

interface TrackerModule {
  trackNotes(samples: Float32Array, rate: number, offset: number): string;
}

type Incoming =
  | { type: 'song'; id: number; rate: number; length: number; channels: number }
  | { type: 'samples'; id: number; channel: number; from: number; data: Float32Array };

/** Seconds analysed at a time, and the context read on each side so notes at the seams are whole. */
const PIECE = 20;
const MARGIN = 1;

const scope = self as unknown as {
  postMessage(message: unknown): void;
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
  /** Samples of each channel received, counted from the start. */
  received: number[];
  /** Samples analysed. */
  done: number;
  busy: boolean;
}

let song: Song | null = null;

function receivedAll(s: Song): number {
  return Math.min(...s.received);
}

async function work(): Promise<void> {
  const s = song;
  if (!s || s.busy) return;
  s.busy = true;
  try {
    const engine = await loadTracker();
    while (song === s && s.done < s.mono.length) {
      const end = Math.min(s.mono.length, s.done + PIECE * s.rate);
      // Wait for the samples of this piece and its margin.
      if (receivedAll(s) < Math.min(s.mono.length, end + MARGIN * s.rate)) break;
      const from = Math.max(0, s.done - MARGIN * s.rate);
      const to = Math.min(s.mono.length, end + MARGIN * s.rate);
      const heard = JSON.parse(engine.trackNotes(s.mono.subarray(from, to), s.rate, from / s.rate)) as HeardNote[];
      const start = s.done / s.rate;
      const stop = end / s.rate;
      // A note belongs to the piece it starts in.
      const fresh = heard.filter((n) => n.start >= start && (n.start < stop || end === s.mono.length));
      s.done = end;
      scope.postMessage({ type: 'heard', id: s.id, notes: fresh, until: stop, done: end === s.mono.length });
      // Let the next message in between pieces (a new song drops this one).
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } catch (error) {
    scope.postMessage({ type: 'failed', id: s.id, message: String(error) });
  } finally {
    s.busy = false;
  }
  if (song === s && s.done < s.mono.length && receivedAll(s) > s.done) void work();
}

scope.onmessage = (event) => {
  const m = event.data;
  if (m.type === 'song') {
    song = {
      id: m.id,
      rate: m.rate,
      channels: m.channels,
      mono: new Float32Array(m.length),
      received: new Array<number>(m.channels).fill(0),
      done: 0,
      busy: false,
    };
    if (m.length === 0) scope.postMessage({ type: 'heard', id: m.id, notes: [], until: 0, done: true });
    return;
  }
  const s = song;
  if (!s || m.id !== s.id) return;
  // Channels are mixed to mono as they come.
  const scale = 1 / s.channels;
  for (let i = 0; i < m.data.length; i++) s.mono[m.from + i] += m.data[i] * scale;
  s.received[m.channel] = Math.max(s.received[m.channel], m.from + m.data.length);
  void work();
};
