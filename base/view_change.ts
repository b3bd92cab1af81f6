// The score view as the page keeps it, brought up to date from what the engine sends.
import type { ListChange, ScoreViewChange, ScoreViewInput } from './records';

function applyList<T>(shown: T[], change: ListChange<T>): T[] {
  if (Array.isArray(change)) return change;
  return [...shown.slice(0, change.at), ...change.insert, ...shown.slice(change.at + change.remove)];
}

/**
 * The view `change` makes of `shown`; null when it is a change from a view other than the
 * one shown (an answer was lost), and the whole view must be asked for.
 */
export function applyViewChange(shown: ScoreViewInput | null, change: ScoreViewChange): ScoreViewInput | null {
  let base: ScoreViewInput;
  if (change.base === undefined) base = EMPTY_VIEW;
  else if (shown && shown.revision === change.base) base = shown;
  else return null;
  const bars = applyList(base.bars, change.bars);
  return {
    revision: change.revision,
    tex: `${change.head}${bars.join(' | ')}\n`,
    head: change.head,
    bars,
    contexts: applyList(base.contexts, change.contexts),
    lineBreaks: change.lineBreaks,
    beats: applyList(base.beats, change.beats),
    fingers: applyList(base.fingers, change.fingers),
    fingerStack: change.fingerStack,
  };
}

export const EMPTY_VIEW: ScoreViewInput = {
  revision: 0,
  tex: '',
  head: '',
  bars: [],
  contexts: [],
  beats: [],
  lineBreaks: [],
  fingers: [],
  fingerStack: { above: 0, below: 0 },
};
