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

/**
 * A line of plucked-string notes (Karplus-Strong), one every half second from 0, each
 * 0.45 s long, as a mono 16-bit PCM WAV: songs whose notes are known.
 */
export function pluckedWav(pitches: number[], rate = 22050): Buffer {
  const step = 0.5;
  const samples = new Float32Array(Math.ceil((pitches.length * step + 0.3) * rate));
  let seed = 1;
  const noise = (): number => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
  pitches.forEach((pitch, k) => {
    const delay = Math.round(rate / (440 * 2 ** ((pitch - 69) / 12)) - 0.5);
    const y = new Float32Array(Math.floor(0.45 * rate));
    for (let i = 0; i < y.length; i++) y[i] = i <= delay ? noise() * 0.5 : 0.498 * (y[i - delay] + y[i - delay - 1]);
    samples.set(y, Math.floor(k * step * rate));
  });
  const b = Buffer.alloc(44 + samples.length * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + samples.length * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(samples.length * 2, 40);
  samples.forEach((v, i) => b.writeInt16LE(Math.round(Math.max(-1, Math.min(1, v)) * 32000), 44 + i * 2));
  return b;
}
