// Where a FLAC stream's frames lie: the end of its metadata, and the frame that holds a
// given sample, found by halving the bytes between known frames, then frame by frame.
// A frame header is taken only with its CRC-8 right, the stream's channels and sample
// size, and the next frame's header where this frame ends, so audio data that looks
// like a header is not mistaken for one.

export interface FlacInfo {
  rate: number;
  channels: number;
  bits: number;
  /** Samples per channel; 0 when the encoder did not say. */
  length: number;
  minBlock: number;
  /** The largest frame in bytes; 0 when not known. */
  maxFrame: number;
  /** Where the first frame begins. */
  frames: number;
}

/** The stream's STREAMINFO and where its frames begin, after an ID3v2 tag some taggers put first; null if not FLAC. */
export function flacInfo(bytes: Uint8Array): FlacInfo | null {
  let at = 0;
  if (bytes.length >= 10 && bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33) {
    const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
    at = 10 + size + (bytes[5] & 0x10 ? 10 : 0);
  }
  const magic = [0x66, 0x4c, 0x61, 0x43]; // "fLaC"
  if (bytes.length < at + 8 + 18 || magic.some((b, i) => bytes[at + i] !== b) || (bytes[at + 4] & 0x7f) !== 0)
    return null;
  let frames = at + 4;
  for (let last = false; !last;) {
    if (frames + 4 > bytes.length) return null;
    last = (bytes[frames] & 0x80) !== 0;
    frames += 4 + ((bytes[frames + 1] << 16) | (bytes[frames + 2] << 8) | bytes[frames + 3]);
  }
  const d = bytes.subarray(at + 8);
  return {
    rate: (d[10] << 12) | (d[11] << 4) | (d[12] >> 4),
    channels: ((d[12] >> 1) & 7) + 1,
    bits: (((d[12] & 1) << 4) | (d[13] >> 4)) + 1,
    length: (d[13] & 0xf) * 2 ** 32 + (((d[14] << 24) | (d[15] << 16) | (d[16] << 8) | d[17]) >>> 0),
    minBlock: (d[0] << 8) | d[1],
    maxFrame: (d[7] << 16) | (d[8] << 8) | d[9],
    frames: Math.min(frames, bytes.length),
  };
}

interface FrameHeader {
  at: number;
  sample: number;
  blocksize: number;
}

const SAMPLE_SIZES = [0, 8, 12, 0, 16, 20, 24, 32];

/** The frame header at byte `at`, if one is there: the sample it begins on, and how many it holds. */
export function headerAt(bytes: Uint8Array, at: number, info: FlacInfo): FrameHeader | null {
  if (at + 6 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xfe) !== 0xf8) return null;
  const sizeCode = bytes[at + 2] >> 4;
  const rateCode = bytes[at + 2] & 15;
  const assignment = bytes[at + 3] >> 4;
  const bitsCode = (bytes[at + 3] >> 1) & 7;
  if (sizeCode === 0 || rateCode === 15 || assignment > 10 || bitsCode === 3 || bytes[at + 3] & 1) return null;
  if ((assignment < 8 ? assignment + 1 : 2) !== info.channels) return null;
  if (bitsCode !== 0 && SAMPLE_SIZES[bitsCode] !== info.bits) return null;
  // The frame or sample number, coded as UTF-8 codes its characters (up to 36 bits).
  let p = at + 4;
  const lead = bytes[p];
  const extra = lead < 0x80 ? 0 : lead >= 0xc0 && lead < 0xfe ? Math.clz32(~(lead << 24)) - 1 : lead === 0xfe ? 6 : -1;
  if (extra < 0 || p + extra >= bytes.length) return null;
  let n = extra === 0 ? lead : extra === 6 ? 0 : lead & (0x3f >> extra);
  for (let i = 1; i <= extra; i++) {
    if ((bytes[p + i] & 0xc0) !== 0x80) return null;
    n = n * 64 + (bytes[p + i] & 0x3f);
  }
  p += extra + 1;
  let blocksize: number;
  if (sizeCode === 1) blocksize = 192;
  else if (sizeCode <= 5) blocksize = 576 << (sizeCode - 2);
  else if (sizeCode === 6) blocksize = bytes[p++] + 1;
  else if (sizeCode === 7) blocksize = ((bytes[p++] << 8) | bytes[p++]) + 1;
  else blocksize = 256 << (sizeCode - 8);
  p += rateCode === 12 ? 1 : rateCode === 13 || rateCode === 14 ? 2 : 0;
  if (p >= bytes.length) return null;
  let crc = 0;
  for (let i = at; i < p; i++) {
    crc ^= bytes[i];
    for (let k = 0; k < 8; k++) crc = crc & 0x80 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
  }
  if (crc !== bytes[p]) return null;
  // A stream of fixed block size numbers its frames; one of variable size, its samples.
  return { at, sample: bytes[at + 1] & 1 ? n : n * info.minBlock, blocksize };
}

/** The first frame that begins at or after byte `from` and is followed by the next frame (or ends the stream). */
function frameFrom(bytes: Uint8Array, from: number, info: FlacInfo): FrameHeader | null {
  const reach = info.maxFrame > 0 ? info.maxFrame + 16 : 1 << 20;
  for (let at = from; at + 6 <= bytes.length; at++) {
    const h = bytes[at] === 0xff ? headerAt(bytes, at, info) : null;
    if (!h) continue;
    const next = h.sample + h.blocksize;
    if (next >= info.length) return h;
    for (let b = at + 6; b < Math.min(bytes.length, at + reach); b++)
      if (bytes[b] === 0xff && headerAt(bytes, b, info)?.sample === next) return h;
  }
  return null;
}

/** The byte where the frame that holds `sample` begins (or the last frame before it). */
export function frameBefore(bytes: Uint8Array, info: FlacInfo, sample: number): number {
  let lo = info.frames;
  let hi = bytes.length;
  const near = Math.max(info.maxFrame, 4096) * 4;
  while (hi - lo > near) {
    const found = frameFrom(bytes, (lo + hi) >> 1, info);
    if (found && found.sample <= sample && found.at < hi) lo = found.at;
    else hi = (lo + hi) >> 1;
  }
  // Then frame by frame to the one the sample is in.
  for (let f = frameFrom(bytes, lo + 1, info); f && f.sample <= sample; f = frameFrom(bytes, f.at + 1, info)) lo = f.at;
  return lo;
}
