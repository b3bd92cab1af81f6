// The runs in the surface, in bar order, and the pass that brings them up to date with
// new content. A run stands while what it shows is unchanged; a pass draws the runs that
// differ among those the score area shows and the caret's, and leaves the others stale
// (keeping their place and height) for the scheduler to draw later. The drawn runs are
// joined into one lookup for the caret, selection, player and diagnostics.
import type { Drawn } from './caret_geometry';
import type { AtBoundsLookup, AtScore } from './engine_model';
import { joinRuns, type DrawnRun } from './run_bounds';
import { createRunDrawer, frameOf, heightOf, type Run, type RunDrawerOptions } from './score_run';
import { runKey, sameRunKey } from './score_runs';
import type { ScoreViewInput } from '../base/records';

export interface RunInfo {
  start: number;
  bars: number;
  systems: number;
  /** Its bars changed while it was out of view; it is drawn again when needed. */
  stale: boolean;
  /** Notation staff top padding, system and last-system bottom padding. */
  padding: [number, number, number];
}

/** What a pass needs from the scheduler that runs it. */
export interface PassHooks {
  /** Draw every run that does not match, in view or not (printing, playing, settledAll). */
  whole: boolean;
  /** Runs out of view that this pass draws although it could leave them stale (the idle drawing's share). */
  idleRuns: number;
  /** Bars whose runs are always drawn: the caret's and the selection's far end. */
  mustDraw: number[];
  /** Whether newer content has come: the pass keeps what it drew and stops. */
  newer(): boolean;
  /** The runs in `done` are up to date, and every bar before `start` with them. */
  upTo(done: Run[], start: number): void;
  /** A run was drawn anew and stands in its place. */
  runDrawn(run: Run): void;
}

export interface PassEnd {
  /** Whether the pass drew any run. */
  drew: boolean;
  /** The engine never finished a drawing. */
  stalled: boolean;
}

export interface RunList {
  /** One pass over the runs in bar order, drawing those that differ from `src`. */
  pass(src: ScoreViewInput, hooks: PassHooks): Promise<PassEnd>;
  /** Joins the bounds of the drawn runs (all, or `list`) into the lookup `joined` answers. */
  join(list?: Run[]): void;
  joined(): Drawn | null;
  /** Takes runs far from view out of the layout; `underWay`: only those the pass under way drew. */
  showNear(underWay: boolean): void;
  /** The bars of the runs within a screen of the view. */
  barsNearView(): { from: number; to: number };
  /** Whether a stale run is in view, or holds one of `bars`. */
  staleInView(bars: number[]): boolean;
  inStaleRun(bar: number): boolean;
  anyStale(): boolean;
  /** Whether the surface has a width other than the one the runs were drawn at. */
  widthChanged(): boolean;
  /** The run that shows `bar`, stale or not. */
  runAt(bar: number): Run | undefined;
  setPrinting(on: boolean): void;
  /** Drawings the engine finished so far. */
  renders(): number;
  info(): RunInfo[];
}

export interface RunListOptions extends Omit<RunDrawerOptions, 'surface'> {
  /** The scrolling score area. */
  scoreEl: HTMLElement;
  /** The element in the score area that holds the runs. */
  surface: HTMLElement;
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    // A window that draws no frames (hidden) must not hold the drawing up for good.
    const timer = setTimeout(resolve, 500);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

export function createRunList(options: RunListOptions): RunList {
  const { scoreEl, surface, firstRunBars } = options;
  const drawer = createRunDrawer(options);
  let runs: Run[] = [];
  let joined: Drawn | null = null;
  let printing = false;
  /** The width every run's engine element has. */
  let runsWidth = -1;
  /** Bars in the score when the runs were last brought up to date. */
  let lastTotal = 0;
  /** The runs drawn so far by the pass under way. */
  let passRuns: Run[] | null = null;

  function join(list: Run[] = runs): void {
    const drawnRuns: DrawnRun[] = [];
    for (const run of list) {
      const score = run.api.score as unknown as AtScore | null;
      const lookup = run.api.boundsLookup as unknown as AtBoundsLookup | null;
      // A stale run's drawing is of other bars: its bars have no bounds until it is redrawn.
      if (!score || !lookup || run.stale) continue;
      drawnRuns.push({
        score,
        lookup,
        start: run.start,
        end: run.end,
        dy: run.el.offsetTop - run.top,
        systems: run.systems,
      });
    }
    joined = drawnRuns.length > 0 ? joinRuns(drawnRuns) : null;
  }

  function place(run: Run, after: Run | undefined): void {
    if (after) {
      if (after.el.nextSibling !== run.el) after.el.after(run.el);
    } else if (surface.firstChild !== run.el) {
      surface.prepend(run.el);
    }
  }

  /** The part of the surface the score area shows, in the surface's coordinates. */
  function viewBand(): { top: number; bottom: number } {
    const top = scoreEl.scrollTop - surface.offsetTop;
    return { top, bottom: top + scoreEl.clientHeight };
  }

  function barsNearView(): { from: number; to: number } {
    if (printing) return { from: 0, to: Infinity };
    const band = viewBand();
    const margin = scoreEl.clientHeight;
    let from = Infinity;
    let to = 0;
    let y = 0;
    for (const run of runs) {
      const h = heightOf(run);
      if (y < band.bottom + margin && y + h > band.top - margin) {
        from = Math.min(from, run.start);
        to = Math.max(to, run.end);
      }
      y += h;
    }
    return { from, to };
  }

  function inStaleRun(bar: number): boolean {
    return runs.some((r) => r.stale && bar >= r.start && bar < r.end);
  }

  function staleInView(bars: number[]): boolean {
    const band = viewBand();
    let y = 0;
    for (const run of runs) {
      const h = heightOf(run);
      if (run.stale && y < band.bottom && y + h > band.top) return true;
      y += h;
    }
    return bars.some(inStaleRun);
  }

  /**
   * Keeps a run that no longer matches in its place, stale, as the run from `start`:
   * its old height stands in until it is drawn again.
   */
  function keepStale(run: Run, start: number, total: number): void {
    const bars = run.end - run.start;
    run.stale = true;
    run.start = start;
    // The last run takes in bars added at the end, or gives up those taken away; its
    // height grows with the bars it takes in, so that the scroll bar stays near the truth.
    run.end = run.end >= lastTotal ? total : Math.min(run.end, total);
    if (run.end - run.start > bars && bars > 0) {
      run.el.style.height = `${(heightOf(run) * (run.end - run.start)) / bars}px`;
    }
    run.host.style.display = 'none';
  }

  // WebKit's layout and painting cost grows with everything in the page, drawn or not,
  // so runs more than a screen away from view keep their place but drop their drawing
  // from the layout until the view comes near them. A stale run shows nothing.
  function showNearRuns(list: Run[]): void {
    const margin = scoreEl.clientHeight;
    const top = scoreEl.scrollTop - margin;
    const bottom = scoreEl.scrollTop + scoreEl.clientHeight + margin;
    for (const run of list) {
      const far = !printing && (run.el.offsetTop + run.el.offsetHeight < top || run.el.offsetTop > bottom);
      const display = far || run.stale ? 'none' : '';
      if (run.host.style.display !== display) run.host.style.display = display;
    }
  }

  async function pass(src: ScoreViewInput, hooks: PassHooks): Promise<PassEnd> {
    const total = Math.max(1, src.bars.length);
    const width = surface.clientWidth;
    const frame = frameOf(src, width);
    if (width !== runsWidth) {
      for (const run of runs) drawer.drop(run);
      runs = [];
      runsWidth = width;
    }
    const whole = printing || hooks.whole;
    let idleLeft = hooks.idleRuns;
    const band = viewBand();
    const mustDraw = hooks.mustDraw;
    const old = new Map<number, Run>();
    for (const run of runs) old.set(run.start, run);
    const spare = runs.slice();
    const next: Run[] = [];
    let drew = false;
    let start = 0;
    /** The top of the run from `start` in the surface. */
    let y = 0;
    // A run stands while what it shows is unchanged; a stale one whose drawing began here
    // (an undo brought its bars back) stands again as drawn. Printing draws the score as
    // one run: a run that shows less draws again.
    const standsAt = (r: Run | undefined, at: number): r is Run =>
      !!r?.key &&
      r.keyStart === at &&
      spare.includes(r) &&
      sameRunKey(r.key, runKey(src, at, printing ? total : r.keyEnd, frame));
    while (start < total) {
      const found = old.get(start);
      // The last run takes in bars added at the end, up to a new run's size,
      // rather than leaving one new bar to a run of its own.
      const grown = found && found.end >= lastTotal ? Math.min(total - start, firstRunBars) : 0;
      const count = Math.min(printing ? total : found ? Math.max(found.count, grown) : firstRunBars, total);
      const standing = [found, spare.find((r) => r.stale && r.keyStart === start)].find((r) => standsAt(r, start));
      if (standing) {
        standing.end = standing.keyEnd;
        standing.start = start;
      }
      const kept =
        standing ??
        (found && spare.includes(found) && !printing && drawer.keepUnchangedSystems(found, src, frame) ? found : null);
      if (kept) {
        kept.stale = false;
        place(kept, next[next.length - 1]);
        next.push(kept);
        spare.splice(spare.indexOf(kept), 1);
        start = kept.end;
        y += heightOf(kept);
        continue;
      }
      // Out of view and away from the caret, the run that stood here keeps its place; where
      // the cuts moved and none did, the next one takes in the bars before it.
      const standIn = spare.find((r) => r.start <= start && start < r.end) ?? spare.find((r) => r.start > start);
      if (!whole && standIn && idleLeft === 0) {
        const h = heightOf(standIn);
        const end = standIn.end >= lastTotal ? total : standIn.end;
        const seen = y < band.bottom && y + h > band.top;
        if (!seen && !mustDraw.some((bar) => bar >= start && bar < end)) {
          spare.splice(spare.indexOf(standIn), 1);
          keepStale(standIn, start, total);
          place(standIn, next[next.length - 1]);
          next.push(standIn);
          start = standIn.end;
          y += h;
          continue;
        }
      }
      if (idleLeft > 0) idleLeft--;
      if (drew) {
        // Let keys in before drawing another run (after the last one the pass just ends).
        await new Promise((r) => setTimeout(r, 0));
        if (hooks.newer()) {
          runs = [...next, ...spare];
          return { drew, stalled: false };
        }
      }
      // The runs before this bar are up to date: a caret among them can be drawn now.
      hooks.upTo(next, start);
      // A run to draw: the one that stood here, else one whose bars are behind (it can stand
      // in for nothing now), else one further on, else a new one.
      let run =
        found && spare.includes(found)
          ? found
          : (spare.find((r) => r.end <= start) ?? spare.find((r) => r.start >= start) ?? null);
      if (run) spare.splice(spare.indexOf(run), 1);
      else {
        run = drawer.create(width);
        // A new engine instance finishes setting itself up at the next frame; until
        // then a second drawing would add its blocks after the first's.
        await nextFrame();
      }
      place(run, next[next.length - 1]);
      const before = heightOf(run);
      let n = count;
      for (;;) {
        if (!(await drawer.draw(run, src, start, n))) {
          run.key = null;
          runs = [...next, run, ...spare];
          return { drew, stalled: true };
        }
        if (drawer.fit(run, start, n, total, printing)) break;
        n *= 2;
      }
      run.stale = false;
      drew = true;
      // A run above the view that changed height would move what the view shows: the
      // view keeps its place on the score.
      const grew = heightOf(run) - before;
      if (!printing && grew !== 0 && y < viewBand().top && !mustDraw.some((b) => b >= run.start && b < run.end)) {
        scoreEl.scrollTop += grew;
      }
      hooks.runDrawn(run);
      drawer.noteShown(run, src, frame);
      drawer.forgetLayout(run);
      next.push(run);
      // A long pass (opening a score) keeps only what is near the view in the layout.
      passRuns = next;
      showNearRuns(next);
      start = run.end;
      y += heightOf(run);
      if (hooks.newer()) {
        // Newer content waits: keep what is drawn and start over with it.
        runs = [...next, ...spare];
        return { drew, stalled: false };
      }
    }
    for (const run of spare) drawer.drop(run);
    runs = next;
    lastTotal = total;
    return { drew, stalled: false };
  }

  return {
    pass,
    join,
    joined: () => joined,
    showNear(underWay) {
      showNearRuns(underWay && passRuns ? passRuns : runs);
    },
    barsNearView,
    staleInView,
    inStaleRun,
    anyStale: () => runs.some((r) => r.stale),
    widthChanged: () => surface.clientWidth !== runsWidth,
    runAt: (bar) => runs.find((r) => bar >= r.start && bar < r.end),
    setPrinting(on) {
      printing = on;
    },
    renders: () => drawer.renders(),
    info: () =>
      runs.map((r) => {
        const d = r.settings.display;
        return {
          start: r.start,
          bars: r.end - r.start,
          systems: r.systems.length,
          stale: r.stale,
          padding: [d.notationStaffPaddingTop, d.systemPaddingBottom, d.lastSystemPaddingBottom] as [
            number,
            number,
            number,
          ],
        };
      }),
  };
}
