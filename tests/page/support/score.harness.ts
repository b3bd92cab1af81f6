// A page holding only the score view, driven by the tests with hand-made input.
import { createScoreView } from '../../../view/score_view';

const scoreEl = document.getElementById('score') as HTMLElement;
const strip = document.getElementById('status') as HTMLElement;
scoreEl.append(strip);
const rects: unknown[] = [];
createScoreView(scoreEl, `${location.origin}/`).then((view) => {
  view.onCursorMoved((r) => rects.push(r));
  (window as unknown as Record<string, unknown>).__view = view;
  (window as unknown as Record<string, unknown>).__rects = rects;
}).catch((e) => console.error('score view failed', e));
