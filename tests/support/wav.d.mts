export function pcm16Wav(values: ArrayLike<number>, rate: number): Buffer;
export function pluckedWav(pitches: number[], rate?: number): Buffer;
