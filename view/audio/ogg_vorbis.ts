// An Ogg Vorbis stream cut into parts that decode alone: the decoder the worker uses
// takes whole streams only, so each part is given as a stream of its own, the header
// pages then the part's pages from one page before it (a packet's samples overlap the
// packet before, so the first packet decoded gives none). Parts begin on pages that
// begin a packet. A part's samples begin where its stream's first packet ends on the
// song's time line, found from the granule position of the page it ends on and the
// block sizes of the packets after it there (each packet's mode says long or short; the
// modes are read from the end of the setup header).
import { mix } from './encoded_song';

interface Page {
  at: number;
  end: number;
  /** Whether it goes on with a packet begun on the page before. */
  continued: boolean;
  /** The sample after the last packet that ends on it; -1 when none ends there. */
  granule: number;
}

interface Packet {
  /** The pages it begins and ends on. */
  first: number;
  last: number;
  /** Its bytes, one piece per page it lies on. */
  pieces: Uint8Array[];
}

/** A part of the song, samples [from, to), and the stream that decodes to samples from `start` on. */
export interface VorbisPart {
  from: number;
  to: number;
  start: number;
  stream(): Uint8Array;
}

export interface VorbisStream {
  rate: number;
  channels: number;
  /** Samples per channel. */
  length: number;
  parts: VorbisPart[];
}

const OGGS = [0x4f, 0x67, 0x67, 0x53];
const VORBIS_ID = [0x01, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73]; // 1 "vorbis"

/** The pages and packets of one logical stream; null when the bytes are not Ogg or hold several streams. */
function oggPackets(bytes: Uint8Array): { pages: Page[]; packets: Packet[] } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const pages: Page[] = [];
  const packets: Packet[] = [];
  let open: Packet | null = null;
  let serial = -1;
  for (let at = 0; at + 27 <= bytes.length && OGGS.every((b, i) => bytes[at + i] === b);) {
    const segments = bytes[at + 26];
    let end = at + 27 + segments;
    for (let i = 0; i < segments; i++) end += bytes[at + 27 + i];
    if (end > bytes.length) break; // a cut last page
    const s = view.getUint32(at + 14, true);
    if (serial >= 0 && s !== serial) return null;
    serial = s;
    const continued = (bytes[at + 5] & 1) !== 0;
    if (!continued) open = null;
    let from = at + 27 + segments;
    let size = 0;
    for (let i = 0; i < segments; i++) {
      const lacing = bytes[at + 27 + i];
      size += lacing;
      if (lacing === 255 && i < segments - 1) continue;
      const piece = bytes.subarray(from, from + size);
      if (open) open.pieces.push(piece);
      else packets.push((open = { first: pages.length, last: pages.length, pieces: [piece] }));
      open.last = pages.length;
      from += size;
      size = 0;
      if (lacing < 255) open = null;
    }
    const granule = view.getInt32(at + 10, true) * 2 ** 32 + view.getUint32(at + 6, true);
    pages.push({ at, end, continued, granule });
    at = end;
  }
  return pages.length > 0 ? { pages, packets } : null;
}

/**
 * Each mode's block flag (true for long), read from the end of the setup header: the modes
 * are its last section, 41 bits each (the flag, a window type and a transform type that
 * are always 0, a mapping), after their count less one in 6 bits and before the framing bit.
 */
function modeFlags(setup: Uint8Array): boolean[] | null {
  const bit = (i: number): number => (setup[i >> 3] >> (i & 7)) & 1;
  const bits = (i: number, n: number): number => {
    let v = 0;
    for (let k = 0; k < n; k++) v |= bit(i + k) << k;
    return v;
  };
  let framing = setup.length * 8 - 1;
  while (framing >= 0 && !bit(framing)) framing--;
  let flags: boolean[] | null = null;
  for (let m = 1; m <= 64; m++) {
    const at = framing - 41 * m;
    if (at < 6 || bits(at + 1, 16) !== 0 || bits(at + 17, 16) !== 0) break;
    if (bits(at - 6, 6) === m - 1) flags = Array.from({ length: m }, (_, i) => bit(framing - 41 * (m - i)) === 1);
  }
  return flags;
}

function concat(pieces: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * The Vorbis stream in `bytes` in parts of `seconds` or more, or null when they hold none
 * (an Ogg Opus or FLAC, say, or several streams) or one whose modes or audio cannot be read.
 */
export function vorbisStream(bytes: Uint8Array, seconds: number): VorbisStream | null {
  const ogg = oggPackets(bytes);
  if (!ogg || ogg.packets.length < 3) return null;
  const { pages, packets } = ogg;
  const id = packets[0].pieces[0];
  if (id.length < 30 || VORBIS_ID.some((b, i) => id[i] !== b)) return null;
  const channels = id[11];
  const rate = new DataView(id.buffer, id.byteOffset + 12, 4).getUint32(0, true);
  const modes = modeFlags(concat(packets[2].pieces));
  if (channels === 0 || rate === 0 || !modes) return null;
  const sizes = [1 << (id[28] & 15), 1 << (id[28] >> 4)];
  const modeMask = (1 << Math.ceil(Math.log2(modes.length))) - 1;

  // Each audio packet's block size (0 for an empty packet, which gives no samples), and
  // where it ends on the time line: a page's granule position is that of the last packet
  // ending on it, and a packet gives a quarter of its block and a quarter of the one before.
  const audio = packets.slice(3);
  const block = audio.map((p) => (p.pieces[0].length > 0 ? sizes[modes[(p.pieces[0][0] >> 1) & modeMask] ? 1 : 0] : 0));
  const before = new Array<number>(audio.length).fill(0);
  for (let k = 1; k < audio.length; k++) before[k] = block[k - 1] > 0 ? block[k - 1] : before[k - 1];
  const after = new Array<number>(audio.length).fill(0);
  for (let k = audio.length - 2; k >= 0; k--) after[k] = block[k + 1] > 0 ? block[k + 1] : after[k + 1];
  const ends = new Array<number>(audio.length).fill(-1);
  for (let k = audio.length - 1, at = -1; k >= 0; k--) {
    if (k === audio.length - 1 || audio[k + 1].last !== audio[k].last) at = pages[audio[k].last].granule;
    else if (at >= 0 && block[k + 1] > 0) at -= before[k + 1] / 4 + block[k + 1] / 4;
    ends[k] = at;
  }

  // The identification, comment and setup headers, then audio from a fresh page.
  const first = packets[2].last + 1;
  const head = bytes.subarray(0, first < pages.length ? pages[first].at : bytes.length);
  const length = Math.max(0, ...pages.map((p) => p.granule));
  const starts = [...pages.keys()].filter((i) => i >= first && !pages[i].continued);
  const parts: VorbisPart[] = [];
  for (let j = 0; j < starts.length;) {
    const from = j === 0 ? 0 : pages[starts[j] - 1].granule;
    let k = j + 1;
    while (k < starts.length && pages[starts[k] - 1].granule - from < seconds * rate) k++;
    const last = k < starts.length ? starts[k] - 1 : pages.length - 1;
    // The decoder drops the first samples of a stream that opens with a long block before
    // a short one (and with them the frames that follow, if short): start a page earlier.
    const firstPacket = (page: number): number => audio.findIndex((p) => p.first === page);
    let i = Math.max(0, j - 1);
    while (i > 0 && block[firstPacket(starts[i])] > sizes[0] && after[firstPacket(starts[i])] === sizes[0]) i--;
    const p0 = firstPacket(starts[i]);
    // The song's first packet is where it starts.
    const start = i === 0 ? 0 : ends[p0];
    if (!(start >= 0)) return null;
    const pre = starts[i];
    parts.push({
      from,
      to: k < starts.length ? pages[last].granule : length,
      start,
      stream: () => concat([head, bytes.subarray(pages[pre].at, pages[last].end)]),
    });
    j = k;
  }
  return parts.length > 0 ? { rate, channels, length, parts } : null;
}

/** Mixes the channels a part's stream decoded to into the mono song, where they lie. */
export function placePart(mono: Float32Array, part: VorbisPart, channels: Float32Array[]): void {
  const { start } = part;
  const a = Math.max(part.from, start);
  const b = Math.min(part.to, start + channels[0].length);
  if (b > a) for (const c of channels) mix(mono, a, c.subarray(a - start, b - start), 1 / channels.length);
}
