// Songs the tests make: a mono 16-bit PCM WAV of a quiet tone, and an MP3 as lame tags it.

import { mp3Frames } from '../../../view/audio/mp3_frames';
import { pcm16Wav } from '../../support/wav.mjs';

export { pluckedWav } from '../../support/wav.mjs';

/** `seconds` of a sine tone (0 gives a file with no audio). */
export function wav(seconds: number, { rate = 8000, hz = 220 } = {}): Buffer {
  const samples = Math.round(seconds * rate);
  return pcm16Wav(
    Array.from({ length: samples }, (_, i) => 3000 * Math.sin((2 * Math.PI * hz * i) / rate)),
    rate,
  );
}

/** The same as byte values, for the fake host's files. */
export const wavBytes = (seconds: number, options?: { rate?: number; hz?: number }): number[] => [
  ...wav(seconds, options),
];

/** The MP3 with the Info frame and LAME tag LAME writes first: a delay of 576 samples, no padding. */
export function withLameTag(mp3: Buffer): Buffer {
  const frame = Buffer.alloc(313); // 96 kbit/s at 44.1 kHz, no padding bit
  mp3.copy(frame, 0, 0, 4);
  frame[2] &= ~0x02;
  const tag = 4 + 32; // after a stereo MPEG-1 frame's side information
  frame.write('Info', tag);
  frame.writeUInt32BE(3, tag + 4); // frame and byte counts follow
  frame.writeUInt32BE(mp3Frames(mp3)!.frames.length, tag + 8);
  frame.writeUInt32BE(frame.length + mp3.length, tag + 12);
  frame.write('LAME3.100', tag + 16);
  frame.writeUIntBE(576 << 12, tag + 16 + 21, 3);
  return Buffer.concat([frame, mp3]);
}
