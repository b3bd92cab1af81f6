// The notes the song's analysis heard, as the engine's pitch tracker answers them.
import type { HeardNote } from '../../base/records';

export type { HeardNote };

/** Notes below this confidence are drawn dimmed and not typed (the engine's own line). */
export const CONFIDENT_NOTE = 0.5;

const NAMES = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];

/** "A1", "F#2": the engine's way of naming a pitch. */
export function pitchName(pitch: number): string {
  return `${NAMES[((pitch % 12) + 12) % 12]}${Math.floor(pitch / 12) - 1}`;
}
