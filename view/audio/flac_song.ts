// A FLAC decoded in the analysis worker with libFLAC (WebAssembly), from the start to the
// end a few seconds at a time between the pieces heard: a jump far in waits for the
// decoding to reach it, which goes many times faster than the song plays.
import { mix, type EncodedSong } from './encoded_song';
// The FLAC decoder, a file of its own beside the worker, with its WebAssembly beside it.
import Flac from './flac-decoder.js';

/** Seconds of song decoded at a time: tens of milliseconds of work. */
const CHUNK = 3;
/** The decoder's states past decoding frames: the end, and its failures. */
const END_OF_STREAM = 4;

// The module starts fetching its WebAssembly as it loads; a failed start aborts it.
const flacReady = new Promise<void>((resolve, reject) => {
  Flac._module.onAbort = reject;
  if (Flac.isReady()) resolve();
  else Flac.on('ready', resolve);
});
// A song that is not FLAC never waits on it.
flacReady.catch(() => {});

interface StreamInfo {
  rate: number;
  channels: number;
  bits: number;
  length: number;
}

/** The stream's STREAMINFO block, after an ID3v2 tag some taggers put first; null if not FLAC. */
export function flacInfo(bytes: Uint8Array): StreamInfo | null {
  let at = 0;
  if (bytes.length >= 10 && bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33) {
    const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
    at = 10 + size + (bytes[5] & 0x10 ? 10 : 0);
  }
  const magic = [0x66, 0x4c, 0x61, 0x43]; // "fLaC"
  if (bytes.length < at + 8 + 18 || magic.some((b, i) => bytes[at + i] !== b) || (bytes[at + 4] & 0x7f) !== 0)
    return null;
  const d = bytes.subarray(at + 8);
  return {
    rate: (d[10] << 12) | (d[11] << 4) | (d[12] >> 4),
    channels: ((d[12] >> 1) & 7) + 1,
    bits: (((d[12] & 1) << 4) | (d[13] >> 4)) + 1,
    length: (d[13] & 0xf) * 2 ** 32 + (((d[14] << 24) | (d[15] << 16) | (d[16] << 8) | d[17]) >>> 0),
  };
}

/**
 * The FLAC in `bytes`, or null when they hold none or one this decoder's glue does not
 * take: samples of other than 16 or 24 bits, or no length given (the page decodes those).
 */
export function flacSong(bytes: Uint8Array): EncodedSong | null {
  const info = flacInfo(bytes);
  if (!info || info.rate === 0 || info.length === 0 || (info.bits !== 16 && info.bits !== 24)) return null;
  let decoder = 0;
  let read = 0;
  /** Samples decoded from the start; whether the stream ended. */
  let done = 0;
  let ended = false;
  let mono: Float32Array | null = null;
  const free = (): void => {
    if (decoder) {
      Flac.FLAC__stream_decoder_finish(decoder);
      Flac.FLAC__stream_decoder_delete(decoder);
    }
    decoder = 0;
    ended = true;
  };
  const write = (data: Uint8Array[], frame: { blocksize: number; number: number; numberType: string }): void => {
    const n = frame.blocksize;
    const at = frame.numberType === 'samples' ? frame.number : frame.number * n;
    const scale = 1 / 2 ** (info.bits - 1);
    const samples = new Float32Array(n);
    for (const bytes of data) {
      // 16-bit samples come as two bytes each, 24-bit ones as four.
      const ints =
        info.bits === 16
          ? new Int16Array(bytes.buffer, bytes.byteOffset, n)
          : new Int32Array(bytes.buffer, bytes.byteOffset, n);
      for (let i = 0; i < n; i++) samples[i] = ints[i] * scale;
      mix(mono!, at, samples, 1 / data.length);
    }
    done = Math.max(done, at + n);
  };
  return {
    rate: info.rate,
    length: info.length,
    bytes,
    ready: flacReady,
    free,
    decode(into) {
      if (ended) return null;
      mono = into;
      if (!decoder) {
        decoder = Flac.create_libflac_decoder(false);
        const status = Flac.init_decoder_stream(
          decoder,
          (wanted) => {
            const chunk = bytes.subarray(read, read + wanted);
            read += chunk.length;
            return { buffer: chunk, readDataLength: chunk.length, error: false };
          },
          write,
          // A damaged frame is reported and skipped; the frames around it still count.
          () => {},
        );
        if (status !== 0) throw new Error(`The FLAC decoder did not start (${status}).`);
      }
      const from = done;
      const stop = from + CHUNK * info.rate;
      while (done < stop) {
        if (!Flac.FLAC__stream_decoder_process_single(decoder))
          throw new Error(`The FLAC decoder stopped (${Flac.FLAC__stream_decoder_get_state(decoder)}).`);
        if (Flac.FLAC__stream_decoder_get_state(decoder) === END_OF_STREAM) {
          free();
          // Past the last frame the song is silence, whatever the frames held short of its length.
          return [from, into.length];
        }
      }
      return [from, Math.min(done, into.length)];
    },
  };
}
