// Reads PCM WAV files for the song's analysis without the browser's decoder: the
// samples are converted slice by slice as they are asked for, so a long song costs
// the page's thread no more than a header read. Other formats go to the browser.
import type { DecodedSong } from './song_listener';

/** A PCM (8, 16, 24 or 32-bit integer) or 32-bit float WAV, or null for anything else. */
export function readWav(bytes: ArrayBuffer): DecodedSong | null {
  const view = new DataView(bytes);
  const tag = (at: number): string =>
    at + 4 <= bytes.byteLength ? String.fromCharCode(...new Uint8Array(bytes, at, 4)) : '';
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  let format = 0;
  let channels = 0;
  let rate = 0;
  let bits = 0;
  let data = -1;
  let dataBytes = 0;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ' && size >= 16) {
      format = view.getUint16(at + 8, true);
      channels = view.getUint16(at + 10, true);
      rate = view.getUint32(at + 12, true);
      bits = view.getUint16(at + 22, true);
      // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the sub-format.
      if (format === 0xfffe && size >= 26) format = view.getUint16(at + 32, true);
    } else if (tag(at) === 'data') {
      data = at + 8;
      dataBytes = Math.min(size, bytes.byteLength - data);
      break;
    }
    at += 8 + size + (size % 2);
  }
  const integer = format === 1 && [8, 16, 24, 32].includes(bits);
  const float = format === 3 && bits === 32;
  if (data < 0 || channels === 0 || rate === 0 || !(integer || float)) return null;
  const width = bits / 8;
  const frame = width * channels;
  const length = Math.floor(dataBytes / frame);
  const sample = (at: number): number => {
    if (float) return view.getFloat32(at, true);
    if (bits === 8) return (view.getUint8(at) - 128) / 128;
    if (bits === 16) return view.getInt16(at, true) / 32768;
    if (bits === 24) return (view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608;
    return view.getInt32(at, true) / 2147483648;
  };
  // 16-bit and float samples (nearly every WAV) are read through a typed view when the
  // data lies aligned, which is far faster than one DataView read per sample.
  const aligned = data % width === 0 && (bits === 16 || float);
  const typed = aligned
    ? float
      ? new Float32Array(bytes, data, length * channels)
      : new Int16Array(bytes, data, length * channels)
    : null;
  const scale = float ? 1 : 1 / 32768;
  return {
    sampleRate: rate,
    length,
    numberOfChannels: channels,
    copyFromChannel(destination, channel, start) {
      const count = Math.min(destination.length, length - start);
      if (typed) {
        for (let i = 0, at = start * channels + channel; i < count; i++, at += channels)
          destination[i] = typed[at] * scale;
        return;
      }
      for (let i = 0; i < count; i++) destination[i] = sample(data + (start + i) * frame + channel * width);
    },
  };
}
