// The analysis reads WAV files itself: the sample formats it takes, and what it leaves
// to the browser's decoder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readWav } from '../../view/audio/wav_reader';

/** A WAV of `frames` (one list of samples per channel, each from -1 to 1). */
function wav(format: number, bits: number, frames: number[][], extra = false): ArrayBuffer {
  const channels = frames[0].length;
  const width = bits / 8;
  const data = frames.length * channels * width;
  const pad = extra ? 10 : 0; // a LIST chunk before the data, as many writers add
  const b = Buffer.alloc(44 + pad + data);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + pad + data, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(format, 20);
  b.writeUInt16LE(channels, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000 * channels * width, 28);
  b.writeUInt16LE(channels * width, 32);
  b.writeUInt16LE(bits, 34);
  if (extra) {
    b.write('LIST', 36);
    b.writeUInt32LE(2, 40);
  }
  b.write('data', 36 + pad);
  b.writeUInt32LE(data, 40 + pad);
  let at = 44 + pad;
  for (const frame of frames)
    for (const v of frame) {
      if (format === 3) b.writeFloatLE(v, at);
      else if (bits === 8) b.writeUInt8(Math.round(v * 127 + 128), at);
      else if (bits === 16) b.writeInt16LE(Math.round(v * 32767), at);
      else if (bits === 24) b.writeIntLE(Math.round(v * 8388607), at, 3);
      else b.writeInt32LE(Math.round(v * 2147483647), at);
      at += width;
    }
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
}

test('PCM and float WAV files are read channel by channel, from any start', () => {
  const frames = [
    [0.5, -0.25],
    [-1, 0.75],
    [0.125, 0],
  ];
  for (const [name, format, bits, extra] of [
    ['8-bit', 1, 8, false],
    ['16-bit', 1, 16, false],
    ['16-bit with a chunk before the data', 1, 16, true],
    ['24-bit', 1, 24, false],
    ['32-bit', 1, 32, false],
    ['float', 3, 32, false],
  ] as const) {
    const song = readWav(wav(format, bits, frames, extra));
    assert.ok(song, name);
    assert.deepEqual([song.sampleRate, song.length, song.numberOfChannels], [8000, 3, 2], name);
    const right = new Float32Array(2);
    song.copyFromChannel(right, 1, 1);
    const left = new Float32Array(3);
    song.copyFromChannel(left, 0, 0);
    [...left, ...right].forEach((v, i) =>
      assert.ok(Math.abs(v - [0.5, -1, 0.125, 0.75, 0][i]) < 0.01, `${name}: ${[...left, ...right]}`),
    );
  }
});

test('anything else is left to the browser', () => {
  const mp3 = new Uint8Array([0x49, 0x44, 0x33, 3, 0, 0, 0, 0, 0, 0]).buffer;
  assert.equal(readWav(mp3), null);
  assert.equal(readWav(wav(2, 16, [[0]])), null, 'compressed (ADPCM)');
  assert.equal(readWav(new ArrayBuffer(8)), null);
});
