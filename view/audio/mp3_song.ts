// An MP3 decoded in the analysis worker with mpg123 (WebAssembly), the frames a piece
// needs just before it is heard, so a jump far in need not wait for the start.
import { mix, type EncodedSong } from './encoded_song';
import { mp3Frames } from './mp3_frames';
import { addSpan, covers, gapFrom, type Span } from './spans';
// The MP3 decoder, a file of its own beside the worker (it holds libmpg123, LGPL).
import { MPEGDecoder } from './mpg123-decoder.js';

/** Frames decoded at a time: a few seconds of song, tens of milliseconds of work. */
const CHUNK = 128;
/**
 * Frames decoded and dropped before a jump: a frame may take its data from the bit
 * reservoir of the frames before it, and the synthesis filters carry over a frame too.
 */
const PREROLL = 10;

/** The MP3 in `bytes`, or null when they hold none. */
export function mp3Song(bytes: Uint8Array): EncodedSong | null {
  const stream = mp3Frames(bytes);
  if (!stream) return null;
  const { frames, perFrame, skip, channels } = stream;
  const decoder = new MPEGDecoder({ enableGapless: false });
  /** Frames decoded so far, and the frame the decoder would go on with. */
  let decoded: Span[] = [];
  let next = -1;
  let freed = false;
  const free = (): void => {
    if (freed) return;
    freed = true;
    // Its memory can only be freed once it has started.
    decoder.ready.then(
      () => decoder.free(),
      () => {},
    );
  };
  return {
    rate: stream.rate,
    length: stream.length,
    bytes,
    ready: decoder.ready,
    free,
    // Frame i starts at sample i * perFrame less the delay a LAME tag names, as the
    // browser's own decoder places it.
    decode(mono, from, to) {
      if (freed) return null;
      const [a, decodedNext] = gapFrom(decoded, Math.floor((from + skip) / perFrame));
      const b = Math.min(frames.length, Math.ceil((to + skip) / perFrame), decodedNext, a + CHUNK);
      if (a >= b) return null;
      // Where the decoder stopped, it goes on; anywhere else, it starts a few frames before.
      const p = next === a ? a : Math.max(0, a - PREROLL);
      const out = decoder.decodeFrames(frames.slice(p, b).map(({ at, size }) => bytes.subarray(at, at + size)));
      const drop = (a - p) * perFrame;
      for (let c = 0; c < channels; c++)
        mix(mono, a * perFrame - skip, out.channelData[c].subarray(drop), 1 / channels);
      next = b;
      decoded = addSpan(decoded, a, b);
      if (covers(decoded, 0, frames.length)) free();
      // Past the last frame the song is silence, whatever the decoder gave short of its length.
      const end = b === frames.length ? mono.length : Math.min(mono.length, b * perFrame - skip);
      return [Math.max(0, a * perFrame - skip), end];
    },
  };
}
