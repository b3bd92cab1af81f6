// Finds the frames of an MPEG audio layer III file (an MP3) so that the analysis
// worker can decode it piece by piece, from any frame, off the page's thread, and
// place every sample where the browser's own decoder (and so the player) places it.
//
// Usage (note worker):
//   const stream = mp3Frames(bytes);   // null when the bytes are not an MP3 we read
//   decode stream.frames in order; drop the first stream.skip samples; keep stream.length.

export interface Mp3Frame {
  /** Byte offset of the frame's header, and the frame's size in bytes with it. */
  at: number;
  size: number;
}

export interface Mp3Stream {
  rate: number;
  channels: number;
  /** Samples of each channel per frame: 1152 (MPEG-1) or 576 (MPEG-2 and 2.5). */
  perFrame: number;
  /** The audio frames, without an Xing or Info frame (which carries no sound). */
  frames: Mp3Frame[];
  /** Decoded samples to drop at the start (encoder and decoder delay, from a LAME tag). */
  skip: number;
  /** Samples of each channel in the song once the delay and the end padding are gone. */
  length: number;
}

const BITRATES_V1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const BITRATES_V2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const RATES = [44100, 48000, 32000];
/** The delay of every layer III decoder's synthesis filters, which a LAME tag's delay leaves out. */
const DECODER_DELAY = 529;

interface Header {
  rate: number;
  channels: number;
  perFrame: number;
  size: number;
  /** Bytes between the header (and its CRC) and an Xing or Info tag: the side information. */
  side: number;
  /** The bits a following frame must share (version, layer, rate). */
  kind: number;
}

function headerAt(b: Uint8Array, at: number): Header | null {
  if (at + 4 > b.length || b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) return null;
  const version = (b[at + 1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const layer = (b[at + 1] >> 1) & 3; // 1 is layer III
  const bitrate = b[at + 2] >> 4;
  const rateIndex = (b[at + 2] >> 2) & 3;
  if (version === 1 || layer !== 1 || bitrate === 0 || bitrate === 15 || rateIndex === 3) return null;
  const v1 = version === 3;
  const rate = RATES[rateIndex] / (v1 ? 1 : version === 2 ? 2 : 4);
  const kbps = (v1 ? BITRATES_V1 : BITRATES_V2)[bitrate];
  const padding = (b[at + 2] >> 1) & 1;
  const channels = b[at + 3] >> 6 === 3 ? 1 : 2;
  const crc = (b[at + 1] & 1) === 0 ? 2 : 0;
  return {
    rate,
    channels,
    perFrame: v1 ? 1152 : 576,
    size: Math.floor(((v1 ? 144 : 72) * kbps * 1000) / rate) + padding,
    side: crc + (v1 ? (channels === 1 ? 17 : 32) : channels === 1 ? 9 : 17),
    kind: ((b[at + 1] & 0xfe) << 8) | (b[at + 2] & 0x0c),
  };
}

/** Where the audio starts: after an ID3v2 tag, if any. */
function afterId3(b: Uint8Array): number {
  if (b.length < 10 || b[0] !== 0x49 || b[1] !== 0x44 || b[2] !== 0x33) return 0;
  const size = ((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
  return 10 + size + (b[5] & 0x10 ? 10 : 0);
}

const text = (b: Uint8Array, at: number, n: number): string =>
  at + n <= b.length ? String.fromCharCode(...b.subarray(at, at + n)) : '';

/** The encoder delay and end padding of an Xing or Info frame's LAME tag, if it has one. */
function lameTag(b: Uint8Array, at: number): { delay: number; padding: number } | null {
  const flags = (b[at + 4] << 24) | (b[at + 5] << 16) | (b[at + 6] << 8) | b[at + 7];
  let tag = at + 8;
  if (flags & 1) tag += 4; // frame count
  if (flags & 2) tag += 4; // byte count
  if (flags & 4) tag += 100; // seek table
  if (flags & 8) tag += 4; // quality
  if (!['LAME', 'Lavf', 'Lavc'].includes(text(b, tag, 4))) return null;
  // Version (9), revision (1), lowpass (1), replay gain (8), flags (1), bitrate (1), then 12 bits each.
  const at3 = tag + 21;
  if (at3 + 3 > b.length) return null;
  const v = (b[at3] << 16) | (b[at3 + 1] << 8) | b[at3 + 2];
  return { delay: v >> 12, padding: v & 0xfff };
}

/**
 * The frames of an MP3, or null when the bytes do not start (after any ID3v2 tag) with
 * consecutive layer III frames of one kind that fill at least half of them. Frames stop
 * at the first byte that is not one (a trailing ID3v1 or APE tag, or damage).
 */
export function mp3Frames(bytes: Uint8Array): Mp3Stream | null {
  const start = afterId3(bytes);
  let at = start;
  // A few junk bytes may precede the first frame; look a little way for two in a row.
  let first: Header | null = null;
  for (const end = Math.min(bytes.length, at + 4096); at < end; at++) {
    const h = headerAt(bytes, at);
    const next = h && headerAt(bytes, at + h.size);
    const third = next && headerAt(bytes, at + h.size + next.size);
    if (h && next?.kind === h.kind && third?.kind === h.kind) {
      first = h;
      break;
    }
  }
  if (!first) return null;
  const frames: Mp3Frame[] = [];
  let skip = 0;
  let padding = 0;
  const tagAt = at + 4 + first.side;
  if (['Xing', 'Info'].includes(text(bytes, tagAt, 4))) {
    // The browser's decoder takes this frame for the file's description, not for sound.
    const lame = lameTag(bytes, tagAt);
    if (lame) {
      skip = lame.delay + DECODER_DELAY;
      padding = lame.padding;
    }
    at += first.size;
  }
  for (;;) {
    const h = headerAt(bytes, at);
    if (!h || h.kind !== first.kind || at + h.size > bytes.length) break;
    frames.push({ at, size: h.size });
    at += h.size;
  }
  // Frames fill an MP3 but for its tags: a few that happen to look like frames in another
  // format's bytes do not make it one.
  if (at - start < (bytes.length - start) / 2) return null;
  const total = frames.length * first.perFrame;
  return {
    rate: first.rate,
    channels: first.channels,
    perFrame: first.perFrame,
    frames,
    skip: Math.min(skip, total),
    length: Math.max(0, total - skip - padding),
  };
}
