// Songs the tests make: a mono 16-bit PCM WAV of a quiet tone.

/** `seconds` of a sine tone (0 gives a file with no audio). */
export function wav(seconds: number, { rate = 8000, hz = 220 } = {}): Buffer {
  const samples = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + samples * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++)
    b.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  return b;
}

/** The same as byte values, for the fake host's files. */
export const wavBytes = (seconds: number, options?: { rate?: number; hz?: number }): number[] => [
  ...wav(seconds, options),
];
