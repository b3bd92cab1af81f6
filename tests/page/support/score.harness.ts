// A page holding only the score view, driven by the tests with hand-made input.
import { loadEngine, type EngineCalls } from '../../../base/engine';
import { createScoreView } from '../../../view/score_view';

const scoreEl = document.getElementById('score') as HTMLElement;
const strip = document.getElementById('status') as HTMLElement;
scoreEl.append(strip);
const rects: unknown[] = [];
const problems: string[] = [];
// ?stall: a music font that never loads, and a short limit, to see a stalled render reported.
const stall = new URLSearchParams(location.search).has('stall');
// Real view input for a document file, made by the engine.
let engine: Promise<EngineCalls> | null = null;
(window as unknown as Record<string, unknown>).__engineView = async (fileText: string) => {
  const e = await (engine ??= loadEngine(`${location.origin}/`).then((loaded) => {
    loaded.init('linux');
    return loaded;
  }));
  const answer = e.load(fileText);
  if (!answer.ok) throw new Error(answer.message);
  return e.scoreView();
};
// Lets a test draw a second, fresh view to compare with.
(window as unknown as Record<string, unknown>).__createScoreView = createScoreView;
createScoreView(scoreEl, {
  base: `${location.origin}/`,
  fontDirectory: stall ? `${location.origin}/missing-font/` : undefined,
  renderLimitMs: stall ? () => 1500 : undefined,
  // Tests look at stale runs before anything else draws them, however busy the machine.
  idleAfterMs: 600_000,
})
  .then((view) => {
    view.onCursorMoved((r) => rects.push(r));
    view.onProblem((text) => problems.push(text));
    (window as unknown as Record<string, unknown>).__problems = problems;
    (window as unknown as Record<string, unknown>).__view = view;
    (window as unknown as Record<string, unknown>).__rects = rects;
  })
  .catch((e) => console.error('score view failed', e));
