// An Ogg Vorbis decoded in the analysis worker with stb_vorbis (WebAssembly), a few
// seconds at a time, the part a piece needs just before it is heard, so a jump far in
// need not wait for the start.
import type { EncodedSong } from './encoded_song';
import { placePart, vorbisStream } from './ogg_vorbis';
// The Vorbis decoder, a file of its own beside the worker.
import { StbVorbis } from './vorbis-decoder.js';

/** Seconds of song decoded at a time: tens of milliseconds of work. */
const CHUNK = 4;

/** The Ogg Vorbis in `bytes`, or null when they hold none. */
export function oggVorbisSong(bytes: Uint8Array): EncodedSong | null {
  const stream = vorbisStream(bytes, CHUNK);
  if (!stream) return null;
  const { parts } = stream;
  const decoded = new Array<boolean>(parts.length).fill(false);
  let freed = false;
  return {
    rate: stream.rate,
    length: stream.length,
    bytes,
    ready: StbVorbis.ready,
    free: () => {
      freed = true;
    },
    decode(mono, from, to) {
      const i = freed ? -1 : parts.findIndex((p, i) => !decoded[i] && p.from < to && p.to > from);
      if (i < 0) return null;
      placePart(mono, parts[i], StbVorbis.decode(parts[i].stream()).channels);
      decoded[i] = true;
      return [parts[i].from, parts[i].to];
    },
  };
}
