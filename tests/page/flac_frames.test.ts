// Finding a FLAC's frames: the stream's facts, and a frame at or just before any sample
// to start decoding on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { flacInfo, frameBefore, headerAt } from '../../view/audio/flac_frames';

const fixture = (name: string): Uint8Array =>
  new Uint8Array(fs.readFileSync(path.join(import.meta.dirname, '../../tests/page/audio_fixtures', name)));

test('a frame at or just before any sample of a FLAC', () => {
  // 28 seconds at 8 kHz, mono, 16-bit, as sox writes it (frames of 4,096 samples).
  const bytes = fixture('plucks.flac');
  const info = flacInfo(bytes)!;
  assert.deepEqual([info.rate, info.channels, info.bits, info.length], [8000, 1, 16, 28 * 8000]);
  assert.deepEqual(headerAt(bytes, info.frames, info), { at: info.frames, sample: 0, blocksize: 4096 });
  for (const seconds of [0, 0.3, 4.2, 19, 23.99, 27.9]) {
    const sample = seconds * 8000;
    const frame = headerAt(bytes, frameBefore(bytes, info, sample), info);
    assert.ok(frame, `${seconds} s`);
    assert.ok(frame.sample <= sample && sample < frame.sample + 4096, `${seconds} s: frame at ${frame.sample}`);
  }
  // An ID3v2 tag before the stream is passed over; other bytes are not FLAC.
  const tagged = new Uint8Array([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, ...bytes]);
  assert.equal(flacInfo(tagged)?.frames, info.frames + 14);
  assert.equal(flacInfo(fixture('line.ogg')), null);
});
