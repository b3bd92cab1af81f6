// What the view draws over the runs: the caret and the selection boxes, in a layer laid
// over the surface, and the scrolling that keeps the caret's system in view. It holds
// where the caret and selection are; the drawn score it is given each time.
import { beatBox, caretRect, type BeatBox, type Drawn } from './caret_geometry';
import type { ScoreViewInput } from '../base/records';
import type { CaretRect } from './score_types';

export type Selection = [number, number] | null;
type Beats = ScoreViewInput['beats'];

export interface CaretOverlay {
  /** Holds the tab player's cursors, between the selection and the caret. */
  readonly cursorLayer: HTMLElement;
  /** Where the caret and selection are; `beats` null keeps the beats index as it was. */
  place(beats: Beats | null, cursor: number, selection: Selection, upper: boolean): void;
  /**
   * Draws the caret and selection over `d` and reports the caret; with `follow`, first
   * brings the caret's system into view (a key moved it, not the person's scrolling).
   */
  draw(d: Drawn | null, follow: boolean): void;
  /** Draws the selection boxes near the view again (after scrolling). */
  redrawSelection(d: Drawn | null): void;
  /** The bars the caret and the selection's far end stand in. */
  bars(): number[];
  /** Whether the caret and the selection's far end stand in bars drawn as the content has them. */
  ready(readyBars: number, inStaleRun: (bar: number) => boolean): boolean;
  beats(): Beats;
  /** The caret as last drawn, in the score area's coordinates; null when hidden. */
  rect(): CaretRect | null;
  onMoved(callback: (rect: CaretRect | null) => void): void;
}

/** Room kept between the caret's system and the edge of the score area. */
const SCROLL_MARGIN = 16;

/**
 * `barsNearView` answers the bars within a screen of the view: a selection of hundreds
 * of bars then costs a box per entry of one screen only.
 */
export function createCaretOverlay(
  scoreEl: HTMLElement,
  surface: HTMLElement,
  barsNearView: () => { from: number; to: number },
): CaretOverlay {
  const overlay = document.createElement('div');
  overlay.className = 'overlay';
  const selectionEl = document.createElement('div');
  selectionEl.className = 'selection';
  const caretEl = document.createElement('div');
  caretEl.className = 'caret';
  caretEl.hidden = true;
  const cursorLayer = document.createElement('div');
  cursorLayer.className = 'at-cursors';
  overlay.append(selectionEl, cursorLayer, caretEl);
  scoreEl.append(overlay);

  let beats: Beats = [];
  let cursor = 0;
  let selection: Selection = null;
  let upper = false;
  let lastCaret: CaretRect | null = null;
  let moved: (rect: CaretRect | null) => void = () => {};

  function draw(d: Drawn | null, follow: boolean): void {
    caretEl.classList.toggle('upper', upper);
    const rect = d ? caretRect(d, beats, cursor) : null;
    lastCaret = rect;
    overlay.style.left = `${surface.offsetLeft}px`;
    overlay.style.top = `${surface.offsetTop}px`;
    if (!rect) {
      caretEl.hidden = true;
    } else {
      caretEl.hidden = false;
      caretEl.style.left = `${rect.x}px`;
      caretEl.style.top = `${rect.y}px`;
      caretEl.style.height = `${rect.h}px`;
    }
    drawSelection(d);
    if (!rect) {
      moved(null);
      return;
    }
    const inArea = { x: rect.x + overlay.offsetLeft, y: rect.y + overlay.offsetTop, h: rect.h };
    if (follow) scrollIntoView(inArea, caretSystem(d, inArea));
    moved(inArea);
  }

  /** The beat the caret stands before; after the last entry, the last one (its bar holds the caret). */
  function caretBeat(): Beats[number] | undefined {
    return beats[Math.min(cursor, beats.length - 1)];
  }

  /** The whole system the caret stands in (all its staves and rows), in the score area. */
  function caretSystem(d: Drawn | null, caret: CaretRect): { top: number; bottom: number } {
    const ref = caretBeat();
    const sys = ref && d ? d.lookup.findMasterBarByIndex(ref.bar)?.staffSystemBounds?.realBounds : null;
    const top = sys ? Math.min(caret.y, sys.y + overlay.offsetTop) : caret.y;
    const bottom = sys ? Math.max(caret.y + caret.h, sys.y + sys.h + overlay.offsetTop) : caret.y + caret.h;
    return { top, bottom };
  }

  /** The boxes shown, by entry index, with the geometry each was last given. */
  const shownBoxes = new Map<number, { el: HTMLElement; at: string }>();

  // Boxes that stay are kept as they are: extending a long selection by a bar adds that
  // bar's boxes rather than building every box near the view again.
  function drawSelection(d: Drawn | null): void {
    const wanted = new Map<number, BeatBox>();
    if (selection && d) {
      const near = barsNearView();
      for (let i = selection[0]; i < selection[1]; i++) {
        const ref = beats[i];
        const box = ref && ref.bar >= near.from && ref.bar < near.to ? beatBox(d, ref) : null;
        if (box) wanted.set(i, box);
      }
    }
    for (const [i, shown] of shownBoxes) {
      if (wanted.has(i)) continue;
      shown.el.remove();
      shownBoxes.delete(i);
    }
    // In entry order, each new box right after the one before it.
    let before: HTMLElement | null = null;
    for (const [i, box] of wanted) {
      let shown = shownBoxes.get(i);
      if (!shown) {
        const el = document.createElement('div');
        el.className = 'sel-box';
        if (before) before.after(el);
        else selectionEl.prepend(el);
        shown = { el, at: '' };
        shownBoxes.set(i, shown);
      }
      const at = `${box.x} ${box.y} ${box.w} ${box.h}`;
      if (shown.at !== at) {
        shown.at = at;
        shown.el.style.left = `${box.x}px`;
        shown.el.style.top = `${box.y}px`;
        shown.el.style.width = `${box.w}px`;
        shown.el.style.height = `${box.h}px`;
      }
      before = shown.el;
    }
  }

  /** Scrolls the least amount that shows the caret's whole system, with a margin. */
  function scrollIntoView(r: CaretRect, system: { top: number; bottom: number }): void {
    const caretWidth = upper ? 7 : 4;
    // A system taller than the view: the caret's own lines at least.
    const whole = system.bottom - system.top + 2 * SCROLL_MARGIN <= scoreEl.clientHeight;
    const top = (whole ? system.top : r.y) - SCROLL_MARGIN,
      bottom = (whole ? system.bottom : r.y + r.h) + SCROLL_MARGIN,
      left = r.x,
      right = r.x + caretWidth;
    if (top < scoreEl.scrollTop) scoreEl.scrollTop = top;
    else if (bottom > scoreEl.scrollTop + scoreEl.clientHeight)
      scoreEl.scrollTop = Math.min(top, bottom - scoreEl.clientHeight);
    if (left < scoreEl.scrollLeft) scoreEl.scrollLeft = left;
    else if (right > scoreEl.scrollLeft + scoreEl.clientWidth)
      scoreEl.scrollLeft = Math.min(left, right - scoreEl.clientWidth);
  }

  return {
    cursorLayer,
    place(next, caret, sel, up) {
      cursor = caret;
      selection = sel;
      upper = up;
      if (next) beats = next;
    },
    draw,
    redrawSelection(d) {
      if (selection) drawSelection(d);
    },
    bars() {
      const out: number[] = [];
      const ref = caretBeat();
      if (ref) out.push(ref.bar);
      const far = selection ? beats[selection[1] - 1] : undefined;
      if (far) out.push(far.bar);
      return out;
    },
    ready(readyBars, inStaleRun) {
      const ref = caretBeat();
      return (
        ref !== undefined &&
        ref.bar < readyBars &&
        !inStaleRun(ref.bar) &&
        (!selection || (beats[selection[1] - 1]?.bar ?? 0) < readyBars)
      );
    },
    beats: () => beats,
    rect: () => lastCaret,
    onMoved(callback) {
      moved = callback;
    },
  };
}
