// An Ogg Vorbis cut into parts that decode alone: in any order, they give the samples of
// a decoding from the start, also where packets run on over pages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { StbVorbis } from 'stb-vorbis';
import { placePart, vorbisStream } from '../../view/audio/ogg_vorbis';

const fixture = (name: string): Uint8Array =>
  new Uint8Array(fs.readFileSync(path.join(import.meta.dirname, '../../tests/page/audio_fixtures', name)));

/**
 * The same stream with every audio page that begins with a long packet split in two: the
 * packet's first 255 bytes end a page of their own, and the page after goes on with it.
 */
function packetsOverPages(bytes: Uint8Array): Uint8Array {
  const pages: Uint8Array[] = [];
  let packets = 0;
  for (let at = 0; at < bytes.length;) {
    const segments = bytes[at + 26];
    const lacing = bytes.subarray(at + 27, at + 27 + segments);
    const end = at + 27 + segments + lacing.reduce((a, b) => a + b, 0);
    const page = bytes.subarray(at, end);
    if (packets >= 3 && lacing[0] === 255 && segments > 1 && !(page[5] & 1)) {
      const body = at + 27 + segments;
      const head = Uint8Array.from([...page.subarray(0, 26), 1, 255, ...bytes.subarray(body, body + 255)]);
      head.fill(0xff, 6, 14); // no packet ends here
      const rest = Uint8Array.from([
        ...page.subarray(0, 26),
        segments - 1,
        ...lacing.subarray(1),
        ...bytes.subarray(body + 255, end),
      ]);
      rest[5] |= 1;
      pages.push(head, rest);
    } else pages.push(page);
    packets += lacing.filter((l) => l < 255).length;
    at = end;
  }
  // Pages numbered anew, with their checksums.
  const table = Array.from({ length: 256 }, (_, i) => {
    let r = i << 24;
    for (let k = 0; k < 8; k++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
    return r >>> 0;
  });
  for (const [i, page] of pages.entries()) {
    const view = new DataView(page.buffer, page.byteOffset, page.byteLength);
    view.setUint32(18, i, true);
    view.setUint32(22, 0);
    let crc = 0;
    for (const b of page) crc = ((crc << 8) ^ table[((crc >>> 24) ^ b) & 255]) >>> 0;
    view.setUint32(22, crc, true);
  }
  return Uint8Array.from(pages.flatMap((p) => [...p]));
}

test('an Ogg Vorbis decoded in parts, in any order, gives the samples of a decoding from the start', async () => {
  await StbVorbis.ready;
  const line = fixture('line.ogg');
  const split = packetsOverPages(line);
  assert.ok(split.length > line.length, 'some packets run on over pages');
  for (const [name, bytes, seconds] of [
    ['plucks, parts of 4 s', fixture('plucks.ogg'), 4],
    ['line, parts of a page', line, 0],
    ['line with packets over pages, parts of a page', split, 0],
  ] as const) {
    const whole = StbVorbis.decode(bytes).channels;
    const expected = new Float32Array(whole[0].length);
    for (const c of whole) for (let i = 0; i < expected.length; i++) expected[i] += c[i] / whole.length;
    const stream = vorbisStream(bytes, seconds)!;
    assert.equal(stream.length, expected.length, name);
    assert.ok(stream.parts.length >= 5, `${name}: ${stream.parts.length} parts`);
    // The parts from the middle on, then the rest.
    const middle = Math.floor(stream.parts.length / 2);
    const order = [...stream.parts.slice(middle), ...stream.parts.slice(0, middle)];
    const mono = new Float32Array(stream.length);
    for (const part of order) placePart(mono, part, StbVorbis.decode(part.stream()).channels);
    const worst = mono.reduce((w, v, i) => Math.max(w, Math.abs(v - expected[i])), 0);
    assert.equal(worst, 0, name);
  }
  // Not Vorbis: an Ogg whose first packet is something else, and not Ogg at all.
  const opus = line.slice();
  opus.set([0x4f, 0x70, 0x75, 0x73, 0x48, 0x65, 0x61, 0x64], 28); // "OpusHead"
  assert.equal(vorbisStream(opus, 4), null);
  assert.equal(vorbisStream(fixture('line.mp3'), 4), null);
});
