// A song the analysis worker decodes itself from its file's bytes, a part at a time
// between the pieces it hears, so no decoder hands a thread the whole song at once.

export interface EncodedSong {
  rate: number;
  /** Samples per channel. */
  length: number;
  /** The file's bytes, handed back to the page when the decoder cannot start. */
  bytes: Uint8Array;
  /** Settles once the decoder can decode; rejects when it cannot start. */
  ready: Promise<unknown>;
  /**
   * Decodes the next part that samples [from, to) need, mixed to mono into `mono`: the
   * span of the song now complete, or null when nothing is left to decode for them.
   */
  decode(mono: Float32Array, from: number, to: number): [number, number] | null;
  /** Lets the decoder's memory go (safe to call more than once, or before it started). */
  free(): void;
}

/** Mixes a decoded slice of one channel into the mono song at sample `from`, scaled. */
export function mix(mono: Float32Array, from: number, data: Float32Array, scale: number): void {
  const n = Math.min(data.length, mono.length - from);
  for (let i = Math.max(0, -from); i < n; i++) mono[from + i] += data[i] * scale;
}
