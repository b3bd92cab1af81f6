// The pieces the song's analysis hears at a time: the worker hears them, the page
// sends the samples a piece needs first.

/** Seconds analysed at a time, and the context read on each side so notes at the seams are whole. */
export const PIECE = 20;
export const MARGIN = 1;

/** Seconds from which the piece the playhead is in reads its samples. */
export function pieceReadFrom(playhead: number): number {
  return Math.max(0, Math.floor(playhead / PIECE) * PIECE - MARGIN);
}
