// An Ogg Vorbis decoded in the analysis worker with stb_vorbis (WebAssembly), a few
// seconds at a time, the part a piece needs just before it is heard. The decoder takes
// whole streams only, so each part is given as a stream of its own: the header pages,
// then the pages of that part from one page before it (a packet's samples overlap the
// packet before, so the first packet decoded gives none). Parts begin on pages that begin
// a packet, and a part's samples end where its last page's granule position says, which
// places them on the song's time line exactly as a decoding from the start does.
import { mix, type EncodedSong } from './encoded_song';
// The Vorbis decoder, a file of its own beside the worker.
import { StbVorbis } from './vorbis-decoder.js';

/** Seconds of song decoded at a time: tens of milliseconds of work. */
const CHUNK = 4;

interface Page {
  at: number;
  end: number;
  /** Whether it goes on with a packet begun on the page before. */
  continued: boolean;
  /** The sample after the last packet that ends on it; -1 when none ends there. */
  granule: number;
  /** Packets that end on it. */
  ends: number;
}

/** A part decoded at once: its pages [first, last], decoded from page `pre`, for samples [from, to). */
interface Part {
  pre: number;
  first: number;
  last: number;
  from: number;
  to: number;
}

const OGGS = [0x4f, 0x67, 0x67, 0x53];
const VORBIS_ID = [0x01, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73]; // 1 "vorbis"

/** The pages of one logical stream; null when the bytes are not Ogg or hold several streams. */
function oggPages(bytes: Uint8Array): Page[] | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const pages: Page[] = [];
  let serial = -1;
  for (let at = 0; at + 27 <= bytes.length && OGGS.every((b, i) => bytes[at + i] === b);) {
    const segments = bytes[at + 26];
    let end = at + 27 + segments;
    let ends = 0;
    for (let i = 0; i < segments; i++) {
      const lacing = bytes[at + 27 + i];
      end += lacing;
      if (lacing < 255) ends++;
    }
    if (end > bytes.length) break; // a cut last page
    const s = view.getUint32(at + 14, true);
    if (serial >= 0 && s !== serial) return null;
    serial = s;
    const granule = view.getInt32(at + 10, true) * 2 ** 32 + view.getUint32(at + 6, true);
    pages.push({ at, end, continued: (bytes[at + 5] & 1) !== 0, granule, ends });
    at = end;
  }
  return pages.length > 0 ? pages : null;
}

/** The parts of the song: from the first audio page, pages that begin a packet, CHUNK seconds or more each. */
function partsOf(pages: Page[], audio: number, rate: number, length: number): Part[] {
  const starts = [...pages.keys()].filter((i) => i >= audio && !pages[i].continued);
  const parts: Part[] = [];
  for (let j = 0; j < starts.length;) {
    const first = starts[j];
    const from = j === 0 ? 0 : pages[first - 1].granule;
    let k = j + 1;
    while (k < starts.length && pages[starts[k] - 1].granule - from < CHUNK * rate) k++;
    const last = k < starts.length ? starts[k] - 1 : pages.length - 1;
    const to = k < starts.length ? pages[last].granule : length;
    parts.push({ pre: j === 0 ? first : starts[j - 1], first, last, from, to });
    j = k;
  }
  return parts;
}

/** The Ogg Vorbis in `bytes`, or null when they hold none (an Ogg Opus or FLAC, say). */
export function oggVorbisSong(bytes: Uint8Array): EncodedSong | null {
  const pages = oggPages(bytes);
  if (!pages) return null;
  const id = pages[0].at + 27 + bytes[pages[0].at + 26];
  if (id + 16 > bytes.length || VORBIS_ID.some((b, i) => bytes[id + i] !== b)) return null;
  const channels = bytes[id + 11];
  const rate = new DataView(bytes.buffer, bytes.byteOffset + id + 12, 4).getUint32(0, true);
  // The identification, comment and setup headers, then audio from a fresh page.
  let audio = 0;
  for (let packets = 0; packets < 3 && audio < pages.length; audio++) packets += pages[audio].ends;
  const length = Math.max(0, ...pages.map((p) => p.granule));
  if (channels === 0 || rate === 0) return null;
  const head = bytes.subarray(0, audio < pages.length ? pages[audio].at : bytes.length);
  const parts = partsOf(pages, audio, rate, length);
  const decoded = new Array<boolean>(parts.length).fill(false);
  let freed = false;
  return {
    rate,
    length,
    bytes,
    ready: StbVorbis.ready,
    free: () => {
      freed = true;
    },
    decode(mono, from, to) {
      const i = freed ? -1 : parts.findIndex((p, i) => !decoded[i] && p.from < to && p.to > from);
      if (i < 0) return null;
      const part = parts[i];
      const body = bytes.subarray(pages[part.pre].at, pages[part.last].end);
      const stream = new Uint8Array(head.length + body.length);
      stream.set(head);
      stream.set(body, head.length);
      const out = StbVorbis.decode(stream).channels;
      const end = part.last === pages.length - 1 ? length : pages[part.last].granule;
      const start = end - out[0].length;
      const a = Math.max(part.from, start);
      const b = Math.min(part.to, end);
      if (b > a) for (const c of out) mix(mono, a, c.subarray(a - start, b - start), 1 / out.length);
      decoded[i] = true;
      return [part.from, i === parts.length - 1 ? mono.length : part.to];
    },
  };
}
