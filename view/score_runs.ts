// The score is drawn as runs of whole systems, each by an engine instance of its own,
// so that a key press redraws the run it touched instead of the whole score. A run's
// text holds the bars it draws, the bar before them (with its signatures, clef and tempo
// stated outright) so that ties, signature changes and barlines come out as they would
// in one drawing of the whole score, and one bar after them for ties out of the run.
// Once read, its bars are moved to their indices in the whole score (bar numbers come
// from them), and the engine draws only the run's own bars.
import type * as AlphaTab from '@coderline/alphatab';

/** What a run is made from: the score text bar by bar. */
export interface RunSource {
  head: string;
  bars: string[];
  contexts: string[];
}

/**
 * The text of a run drawing `count` bars from `start`: the bar before them first (when
 * there is one), then those bars and one more for ties out of the run.
 */
export function runText(src: RunSource, start: number, count: number): string {
  const end = Math.min(src.bars.length, start + count + 1);
  const parts: string[] = start > 0 ? [src.contexts[start - 1]] : [];
  for (let i = start; i < end; i++) parts.push(src.bars[i]);
  return `${src.head}${parts.join(' | ')}\n`;
}

/**
 * Moves a run's bars, read from its text with the bar before them first, to their
 * indices in the whole score. The places in front are filled with that first bar: the
 * engine looks bars up by index but draws none of those.
 */
export function placeBars(score: AlphaTab.model.Score, firstIndex: number): void {
  if (firstIndex <= 0) return;
  const shift = <T extends { index: number }>(list: T[]): void => {
    for (const item of list) item.index += firstIndex;
    list.splice(0, 0, ...new Array<T>(firstIndex).fill(list[0]));
  };
  shift(score.masterBars);
  for (const track of score.tracks) for (const staff of track.staves) shift(staff.bars);
}

/** Everything a run's shown systems depend on; two runs with equal keys show the same. */
export interface RunKey {
  head: string;
  context: string | null;
  /** The bars the run shows and the one after them, which decides where its last system ends. */
  bars: string[];
  /** Width, paddings and line breaks, written together. */
  frame: string;
}

/**
 * The key of a run showing the bars from `start` up to `end`. The bars it draws beyond
 * `end` fall in the system it drops, so a change there leaves what it shows as it is.
 */
export function runKey(src: RunSource, start: number, end: number, frame: string): RunKey {
  return {
    head: src.head,
    context: start > 0 ? src.contexts[start - 1] : null,
    bars: src.bars.slice(start, Math.min(src.bars.length, end + 1)),
    frame,
  };
}

export function sameRunKey(a: RunKey, b: RunKey): boolean {
  if (a.head !== b.head || a.context !== b.context || a.frame !== b.frame || a.bars.length !== b.bars.length)
    return false;
  for (let i = 0; i < a.bars.length; i++) if (a.bars[i] !== b.bars[i]) return false;
  return true;
}
