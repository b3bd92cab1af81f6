// A FLAC decoded in the analysis worker with libFLAC (WebAssembly), a few seconds at a
// time, the part a piece needs just before it is heard: FLAC frames stand alone, so a
// jump far in starts the decoder again at the frame there (found in flac_frames.ts),
// given the stream's metadata first.
import { mix, type EncodedSong } from './encoded_song';
import { flacInfo, frameBefore } from './flac_frames';
import { addSpan, covers, gapFrom, type Span } from './spans';
// The FLAC decoder, a file of its own beside the worker, with its WebAssembly beside it.
import Flac from './flac-decoder.js';

/** Seconds of song decoded at a time: tens of milliseconds of work. */
const CHUNK = 3;
/** The decoder's state once the stream has ended. */
const END_OF_STREAM = 4;

// The module starts fetching its WebAssembly as it loads; a failed start aborts it.
const flacReady = new Promise<void>((resolve, reject) => {
  Flac._module.onAbort = reject;
  if (Flac.isReady()) resolve();
  else Flac.on('ready', resolve);
});
// A song that is not FLAC never waits on it.
flacReady.catch(() => {});

/**
 * The FLAC in `bytes`, or null when they hold none or one this decoder's glue does not
 * take: samples of other than 16 or 24 bits, or no length given (the page decodes those).
 */
export function flacSong(bytes: Uint8Array): EncodedSong | null {
  const info = flacInfo(bytes);
  if (!info || info.rate === 0 || info.length === 0 || (info.bits !== 16 && info.bits !== 24)) return null;
  const scale = 1 / 2 ** (info.bits - 1);
  let decoder = 0;
  /** Samples decoded; the sample the decoder goes on with (-1 with none running). */
  let decoded: Span[] = [];
  let next = -1;
  let freed = false;
  /** Where the part being decoded is mixed in: the song, and samples [lo, hi) of it. */
  let mono: Float32Array | null = null;
  let lo = 0;
  let hi = 0;
  const stop = (): void => {
    if (decoder) {
      Flac.FLAC__stream_decoder_finish(decoder);
      Flac.FLAC__stream_decoder_delete(decoder);
    }
    decoder = 0;
    next = -1;
  };
  const write = (data: Uint8Array[], frame: { blocksize: number; number: number; numberType: string }): void => {
    const n = frame.blocksize;
    const at = frame.numberType === 'samples' ? frame.number : frame.number * n;
    // Frames come in order; one from before (after damaged data) is not mixed again.
    if (at < next) return;
    next = at + n;
    const a = Math.max(lo, at);
    const b = Math.min(hi, at + n);
    if (b <= a) return;
    const samples = new Float32Array(b - a);
    for (const bytes of data) {
      // 16-bit samples come as two bytes each, 24-bit ones as four.
      const ints =
        info.bits === 16
          ? new Int16Array(bytes.buffer, bytes.byteOffset, n)
          : new Int32Array(bytes.buffer, bytes.byteOffset, n);
      for (let i = a; i < b; i++) samples[i - a] = ints[i - at] * scale;
      mix(mono!, a, samples, 1 / data.length);
    }
  };
  /** Starts the decoder on the frame at byte `at`, after the stream's metadata. */
  const start = (at: number, sample: number): void => {
    stop();
    const sources = [bytes.subarray(0, info.frames), bytes.subarray(at)];
    decoder = Flac.create_libflac_decoder(false);
    const status = Flac.init_decoder_stream(
      decoder,
      (wanted) => {
        while (sources.length > 0 && sources[0].length === 0) sources.shift();
        const chunk = sources.length > 0 ? sources[0].subarray(0, wanted) : new Uint8Array(0);
        if (sources.length > 0) sources[0] = sources[0].subarray(chunk.length);
        return { buffer: chunk, readDataLength: chunk.length, error: false };
      },
      write,
      // A damaged frame is reported and skipped; the frames around it still count.
      () => {},
    );
    if (status !== 0) throw new Error(`The FLAC decoder did not start (${status}).`);
    next = sample;
  };
  return {
    rate: info.rate,
    length: info.length,
    bytes,
    ready: flacReady,
    free: () => {
      stop();
      freed = true;
    },
    decode(into, from, to) {
      if (freed) return null;
      // The first sample of [from, to) not decoded yet, and the decoded span after it.
      const [a, decodedNext] = gapFrom(decoded, from);
      const end = Math.min(into.length, decodedNext);
      if (a >= Math.min(to, into.length)) return null;
      if (next !== a) start(a === 0 ? info.frames : frameBefore(bytes, info, a), a === 0 ? 0 : -1);
      mono = into;
      lo = a;
      hi = end;
      let ended = false;
      while (!ended && (next < 0 || next < Math.min(end, a + CHUNK * info.rate))) {
        if (!Flac.FLAC__stream_decoder_process_single(decoder))
          throw new Error(`The FLAC decoder stopped (${Flac.FLAC__stream_decoder_get_state(decoder)}).`);
        ended = Flac.FLAC__stream_decoder_get_state(decoder) === END_OF_STREAM;
      }
      // Past the last frame the song is silence, whatever the frames held short of its length.
      const b = ended ? end : Math.min(next, end);
      if (ended) stop();
      decoded = addSpan(decoded, a, b);
      if (covers(decoded, 0, into.length)) {
        stop();
        freed = true;
      }
      return [a, b];
    },
  };
}
