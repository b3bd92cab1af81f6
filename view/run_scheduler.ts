// When the runs are drawn. New content starts a pass at once, within the key's own
// handling; the pass draws one run per task so keys are handled in between, and content
// arriving meanwhile restarts it from the first run that differs. Runs a pass left stale
// are drawn when scrolling reaches them, one per task once keys have rested, or all at
// once when something needs the whole drawing (printing, settledAll). After each
// pass the caret goes up; while later runs still draw, it goes up as soon as its run is.
import type { CaretOverlay } from './caret_overlay';
import type { RunList } from './run_list';
import type { Run } from './score_run';
import type { ScoreViewInput } from '../base/records';

export const STALLED_RENDER_NOTICE = "Couldn't draw the score: the notation engine stopped answering";

export interface RenderTiming {
  /** Milliseconds from new content until all of it was drawn. */
  ms: number;
  /** Milliseconds from new content until what the score area shows was drawn. */
  firstScreenMs: number;
  bars: number;
}

export interface RunScheduler {
  /** New content (null: unchanged, only the caret or selection moved, as the overlay now holds). */
  take(next: ScoreViewInput | null): void;
  /** What the score area shows is drawn and the caret is up (runs out of view may be stale). */
  settled(): Promise<void>;
  /** The whole score is drawn, runs out of view included. */
  settledAll(): Promise<void>;
  /** Brings every run up to date again (the print layout came or went). */
  relayout(): Promise<void>;
  /** The content last taken. */
  content(): ScoreViewInput | null;
  /** Times from new content to its drawing finished, latest last. */
  renderTimes(): RenderTiming[];
  /** Draws now the runs of the bars `extraBars` answers, if any is stale. */
  drawExtraBars(): void;
  onProblem(callback: (notice: string) => void): void;
}

export interface RunSchedulerOptions {
  scoreEl: HTMLElement;
  surface: HTMLElement;
  runs: RunList;
  overlay: CaretOverlay;
  /** How long keys rest before the runs an edit left stale are drawn, one per task. */
  idleAfterMs: number;
  /** Bars drawn in view or not besides the caret's and the selection's (the playback cursor's). */
  extraBars(): number[];
}

interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
}

function deferred(): Deferred {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

export function createRunScheduler(options: RunSchedulerOptions): RunScheduler {
  const { scoreEl, surface, runs, overlay, idleAfterMs } = options;
  let input: ScoreViewInput | null = null;
  let problem: (notice: string) => void = () => {};
  const timings: RenderTiming[] = [];
  /** Waits for what the view shows to be drawn. */
  let pending: Deferred | null = null;
  /** Waits for the whole score to be drawn, stale runs included. */
  let wholePending: Deferred | null = null;
  let working = false;
  let again = false;
  let stalledOut = false;
  let workStart = 0;
  let firstScreenMs = -1;
  /** Stale runs the next pass draws although out of view (the idle drawing's share). */
  let idleRuns = 0;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;
  let lastInputAt = 0;
  /** Bars before this index are drawn as the latest content has them. */
  let readyBars = 0;
  let nearQueued = false;

  const caretReady = (): boolean => overlay.ready(readyBars, runs.inStaleRun);
  const mustDraw = (): number[] => [...overlay.bars(), ...options.extraBars()];
  const staleInView = (): boolean => runs.staleInView(mustDraw());

  /**
   * Whether the drawing under way ends by bringing the caret into view: not when the
   * person's scrolling, the idle drawing or the playback cursor started it.
   */
  let followCaret = false;

  function schedule(follow = true): void {
    followCaret ||= follow;
    if (!pending) pending = deferred();
    again = true;
    // A drawing's times count from the content it ends on.
    workStart = performance.now();
    firstScreenMs = -1;
    if (!working) void work();
  }

  async function work(): Promise<void> {
    working = true;
    clearTimeout(idleTimer);
    let drewNew = false;
    try {
      for (;;) {
        while (again && !stalledOut) {
          again = false;
          drewNew = (await update()) || drewNew;
        }
        readyBars = Infinity;
        runs.join();
        overlay.draw(runs.joined(), followCaret);
        runs.showNear(false);
        // Scrolling to the caret may have brought stale runs into view.
        if (stalledOut || !(staleInView() || (wholePending && runs.anyStale()))) break;
        again = true;
      }
    } catch (e) {
      console.error('drawing the score failed', e);
    }
    working = false;
    followCaret = false;
    if (drewNew && input && pending) {
      const ms = performance.now() - workStart;
      timings.push({ ms, firstScreenMs: firstScreenMs < 0 ? ms : firstScreenMs, bars: input.bars.length });
      if (timings.length > 200) timings.shift();
    }
    const p = pending;
    pending = null;
    p?.resolve();
    if (stalledOut || !runs.anyStale()) {
      const w = wholePending;
      wholePending = null;
      w?.resolve();
    }
    drawWhenIdle();
  }

  /** One pass over the runs; answers whether anything was drawn. */
  async function update(): Promise<boolean> {
    const src = input;
    if (!src) return false;
    const idle = idleRuns;
    idleRuns = 0;
    const end = await runs.pass(src, {
      whole: wholePending !== null,
      idleRuns: idle,
      mustDraw: mustDraw(),
      newer: () => again,
      upTo: showPrefix,
      runDrawn(run) {
        if (firstScreenMs < 0 && run.el.offsetTop + run.el.offsetHeight >= scoreEl.scrollTop + scoreEl.clientHeight) {
          firstScreenMs = performance.now() - workStart;
        }
      },
    });
    if (end.stalled) {
      stalledOut = true;
      problem(STALLED_RENDER_NOTICE);
    }
    return end.drew;
  }

  /** While later runs still draw, the caret goes up as soon as its run is drawn. */
  function showPrefix(drawnRuns: Run[], bars: number): void {
    readyBars = bars;
    if (!caretReady()) return;
    runs.join(drawnRuns);
    overlay.draw(runs.joined(), followCaret);
  }

  /** Draws the stale runs in view or holding a bar that must be drawn, unless a drawing is under way. */
  function drawStaleNeeded(): void {
    if (!working && input && staleInView()) schedule(false);
  }

  function drawWhenIdle(): void {
    clearTimeout(idleTimer);
    if (stalledOut || !runs.staleNearView()) return;
    const wait = Math.max(10, lastInputAt + idleAfterMs - performance.now());
    idleTimer = setTimeout(() => {
      if (working) return;
      idleRuns = 1;
      again = true;
      void work();
    }, wait);
  }

  function settled(): Promise<void> {
    return pending ? pending.promise : Promise.resolve();
  }

  scoreEl.addEventListener(
    'scroll',
    () => {
      if (nearQueued) return;
      nearQueued = true;
      requestAnimationFrame(() => {
        nearQueued = false;
        runs.showNear(working);
        overlay.redrawSelection(runs.joined());
        // Scrolled onto runs an edit left stale: draw them now.
        drawStaleNeeded();
      });
    },
    { passive: true },
  );

  // The drawing follows the surface's width (window size, print layout).
  // A view taken out of the page draws nothing more.
  new ResizeObserver(() => {
    if (surface.isConnected && runs.widthChanged() && input) schedule();
  }).observe(surface);

  return {
    take(next) {
      lastInputAt = performance.now();
      if (!working) drawWhenIdle();
      if (!next || (input && next.revision === input.revision)) {
        // The caret went where an edit left the drawing stale: draw that first.
        if (overlay.bars().some(runs.inStaleRun)) schedule();
        else if (!pending || caretReady()) overlay.draw(runs.joined(), true);
        return;
      }
      input = next;
      readyBars = 0;
      stalledOut = false;
      schedule();
    },
    settled,
    settledAll() {
      if (!input || stalledOut || (!working && !runs.anyStale())) return settled();
      if (!wholePending) wholePending = deferred();
      const whole = wholePending.promise;
      if (!working) {
        again = true;
        void work();
      }
      return whole;
    },
    relayout() {
      if (!input) return Promise.resolve();
      schedule();
      return settled();
    },
    content: () => input,
    renderTimes: () => timings.slice(),
    drawExtraBars: drawStaleNeeded,
    onProblem(callback) {
      problem = callback;
    },
  };
}
