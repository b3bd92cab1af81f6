// Finding an MP3's frames for the analysis worker: the delay a LAME tag names, and
// the files that are not MP3s, which go to the browser's decoder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { mp3Frames } from '../../view/audio/mp3_frames';
import { withLameTag } from './support/songs';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const read = (name: string): Buffer => fs.readFileSync(path.join(root, 'tests/page/audio_fixtures', name));

test('frames, rate and the delay to drop, with and without tags', () => {
  const line = read('line.mp3');
  const id3 = Buffer.concat([Buffer.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 20]), Buffer.alloc(20), line]);
  const plain = mp3Frames(line)!;
  assert.deepEqual([plain.rate, plain.channels, plain.perFrame, plain.skip], [44100, 2, 1152, 0]);
  assert.equal(plain.length, plain.frames.length * 1152);
  assert.deepEqual(mp3Frames(id3)!.frames[0].at, 30);
  assert.equal(mp3Frames(id3)!.frames.length, plain.frames.length);
  // lame writes an Info frame first: not sound, and its tag names the delay and padding.
  const tagged = mp3Frames(withLameTag(line))!;
  assert.deepEqual([tagged.frames.length, tagged.frames[0].at, tagged.skip], [plain.frames.length, 313, 576 + 529]);
  assert.equal(tagged.length, plain.length - 1105);
  // MPEG-2.5 at 8 kHz: half-size frames.
  const tone = mp3Frames(read('tone.mp3'))!;
  assert.deepEqual([tone.rate, tone.channels, tone.perFrame], [8000, 1, 576]);
});

test('other formats are not MP3s', () => {
  for (const bytes of [
    read('tone.flac'),
    Buffer.alloc(5000),
    Buffer.concat([read('line.mp3').subarray(0, 2000), Buffer.alloc(8000)]),
  ])
    assert.equal(mp3Frames(bytes), null);
});
