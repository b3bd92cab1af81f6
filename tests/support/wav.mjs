// Songs that tests and measuring scripts make: mono 16-bit PCM WAV files whose notes are known.

/** A mono 16-bit PCM WAV of these samples, already scaled to 16 bits (each is rounded here). */
export function pcm16Wav(values, rate) {
  const b = Buffer.alloc(44 + values.length * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + values.length * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(values.length * 2, 40);
  for (let i = 0; i < values.length; i++) b.writeInt16LE(Math.round(values[i]), 44 + i * 2);
  return b;
}

/**
 * A line of plucked-string notes (Karplus-Strong), one every half second from 0, each
 * 0.45 s long, as a mono 16-bit PCM WAV.
 */
export function pluckedWav(pitches, rate = 22050) {
  const step = 0.5;
  const samples = new Float32Array(Math.ceil((pitches.length * step + 0.3) * rate));
  let seed = 1;
  const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
  pitches.forEach((pitch, k) => {
    const delay = Math.round(rate / (440 * 2 ** ((pitch - 69) / 12)) - 0.5);
    const y = new Float32Array(Math.floor(0.45 * rate));
    for (let i = 0; i < y.length; i++) y[i] = i <= delay ? noise() * 0.5 : 0.498 * (y[i - delay] + y[i - delay - 1]);
    samples.set(y, Math.floor(k * step * rate));
  });
  return pcm16Wav(
    Array.from(samples, (v) => Math.max(-1, Math.min(1, v)) * 32000),
    rate,
  );
}
