// Songs the tests make: a mono 16-bit PCM WAV of a quiet tone.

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
