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
  /** Notation staff top padding, system and last-system bottom padding; none before its first drawing. */
  padding: [number, number, number] | null;
}

/** What a pass needs from the scheduler that runs it. */
export interface PassHooks {
  /** Draw every run that does not match, in view or not (printing, settledAll). */
  whole: boolean;
  /**
   * Runs out of view but near it that this pass draws although it could leave them stale
   * (the idle drawing's share). Runs further away wait until the view comes near.
   */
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
  /** Whether a stale run lies near the view, where the idle drawing reaches. */
  staleNearView(): boolean;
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

/** A stretch of the surface, top to bottom (px, the surface's coordinates). */
interface Band {
  top: number;
  bottom: number;
}

/** Whether a run at `y`, `h` high, reaches into `band`. */
const overlaps = (y: number, h: number, band: Band): boolean => y < band.bottom && y + h > band.top;

/** Height of a bar not drawn yet, before any run shows how high bars come out (px). */
const FALLBACK_BAR_HEIGHT = 60;

/**
 * Screens above and below the view that the idle drawing keeps drawn. A long score is not
 * drawn whole ahead of need: each drawn run holds its engine instance and its drawing,
 * about a megabyte, and far runs are drawn when scrolling, playing or printing reaches them.
 */
const IDLE_SCREENS = 2;

/** Bars a run drawn with the runs below it draws past the last of them (see `mergedBars`). */
const MERGE_SLACK_BARS = 2;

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
      const score = run.api?.score as unknown as AtScore | null;
      const lookup = run.api?.boundsLookup as unknown as AtBoundsLookup | null;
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

  /** The part of the surface the score area shows. */
  function viewBand(): Band {
    const top = scoreEl.scrollTop - surface.offsetTop;
    return { top, bottom: top + scoreEl.clientHeight };
  }

  /** `band` and `screens` screens above and below it. */
  function around(band: Band, screens: number): Band {
    const margin = screens * scoreEl.clientHeight;
    return { top: band.top - margin, bottom: band.bottom + margin };
  }

  /** Where the idle drawing reaches around `band`: everywhere while printing. */
  function idleBand(band: Band): Band {
    return printing ? { top: -Infinity, bottom: Infinity } : around(band, IDLE_SCREENS);
  }

  /** The runs that reach into `band`, as they stand. */
  function runsIn(band: Band): Run[] {
    const list: Run[] = [];
    let y = 0;
    for (const run of runs) {
      const h = heightOf(run);
      if (overlaps(y, h, band)) list.push(run);
      y += h;
    }
    return list;
  }

  function barsNearView(): { from: number; to: number } {
    if (printing) return { from: 0, to: Infinity };
    const near = runsIn(around(viewBand(), 1));
    return { from: Math.min(Infinity, ...near.map((r) => r.start)), to: Math.max(0, ...near.map((r) => r.end)) };
  }

  const staleNearView = (): boolean => runsIn(idleBand(viewBand())).some((r) => r.stale);

  function inStaleRun(bar: number): boolean {
    return runs.some((r) => r.stale && bar >= r.start && bar < r.end);
  }

  function staleInView(bars: number[]): boolean {
    return runsIn(viewBand()).some((r) => r.stale) || bars.some(inStaleRun);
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
    // Another keeps its height whatever bars it now stands for: above the view, a change
    // would move what the view shows.
    const last = run.end >= lastTotal;
    run.end = last ? total : Math.min(run.end, total);
    if (last && run.end - run.start > bars && bars > 0) {
      run.el.style.height = `${(heightOf(run) * (run.end - run.start)) / bars}px`;
    }
    run.host.style.display = 'none';
  }

  /**
   * Moves the view by what `run` (at `y`, not among `others`) just grew, when it lies above
   * the view, or above the caret's run in view: the caret's system stays where it is on the
   * screen. A view at the end of the score would otherwise be pulled up by the browser as
   * well when the run shrank (the scroll position is clamped to the shorter surface), so
   * the surface keeps its old height until the view has moved.
   */
  function keepViewStill(run: Run, grew: number, y: number, others: Run[], mustDraw: number[]): void {
    if (mustDraw.some((b) => b >= run.start && b < run.end)) return;
    // Before anything reads the layout (which would clamp the scroll position).
    surface.style.minHeight = `${others.reduce((h, r) => h + heightOf(r), heightOf(run) - grew)}px`;
    const band = viewBand();
    const surfaceTop = surface.getBoundingClientRect().top;
    const topOf = (r: Run): number => r.el.getBoundingClientRect().top - surfaceTop;
    if (y < band.top) {
      // A run not drawn yet between this one and the view takes the difference: the surface
      // keeps its height and the view its place, so the scroll bar stays as it is too.
      const taker = others.find(
        (r) => r.stale && r.start >= run.end && topOf(r) + heightOf(r) <= band.top + grew && heightOf(r) > grew,
      );
      if (taker) taker.el.style.height = `${heightOf(taker) - grew}px`;
      else scoreEl.scrollTop += grew;
    } else {
      const anchor = others.find(
        (r) => !r.stale && r.start >= run.end && mustDraw.some((b) => b >= r.start && b < r.end),
      );
      // Where the caret's run below this one was before this run changed.
      const anchorTop = anchor ? topOf(anchor) - grew : NaN;
      if (anchor && overlaps(anchorTop, heightOf(anchor), band) && y < anchorTop) {
        scoreEl.scrollTop += grew;
      }
    }
    surface.style.minHeight = '';
  }

  /** Bars per run and height per bar of the drawn runs among `list`, for a run not drawn yet. */
  function placeGuess(list: Run[]): { bars: number; barHeight: number } {
    let bars = 0;
    let height = 0;
    let count = 0;
    for (const run of list) {
      // The first run also holds the headings.
      if (run.stale || !run.key || (run.start === 0 && list.length > 1)) continue;
      bars += run.end - run.start;
      height += heightOf(run);
      count++;
    }
    return count === 0 || bars === 0
      ? { bars: firstRunBars, barHeight: FALLBACK_BAR_HEIGHT }
      : { bars: Math.max(1, Math.round(bars / count)), barHeight: height / bars };
  }

  /**
   * Bars from `start` to the end of the last run in `band` from the one at `y` on, up to
   * the first that still stands, plus a few so that the system the drawing drops falls
   * below the view; 0 when the next run stands.
   */
  function mergedBars(start: number, y: number, band: Band, stands: (r: Run, at: number) => boolean): number {
    let end = 0;
    for (const r of runs) {
      if (r.end <= start) continue;
      if (y >= band.bottom || stands(r, r.keyStart)) break;
      end = r.end;
      y += heightOf(r);
    }
    return end > start ? end - start + MERGE_SLACK_BARS : 0;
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
    let band = viewBand();
    const mustDraw = hooks.mustDraw;
    const inBand = whole ? [] : runsIn(band);
    if (inBand.some((r) => !r.api)) {
      await drawer.prepare(inBand);
      band = viewBand();
    }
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
    // Nothing drawn still stands (a score just opened): the view is about to go to the caret,
    // so besides the caret's run only the first two are drawn, which tell how high the runs
    // not drawn yet should stand; the runs the view then shows come next.
    const opening = !whole && !runs.some((r) => standsAt(r, r.keyStart));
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
      if (!whole && standIn && (idleLeft === 0 || !overlaps(y, heightOf(standIn), idleBand(band)))) {
        const h = heightOf(standIn);
        const end = standIn.end >= lastTotal ? total : standIn.end;
        const seen = overlaps(y, h, band);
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
      // Nothing stood here before (a score just opened): out of view and away from the caret,
      // a run that is not drawn yet holds the place, as high as the drawn ones suggest, so
      // the caret's screen comes first and the rest when idle.
      const guess = !whole && !standIn ? placeGuess(next) : null;
      const guessEnd = guess ? Math.min(total, start + guess.bars) : 0;
      if (guess && (idleLeft === 0 || !overlaps(y, guess.barHeight * (guessEnd - start), idleBand(band)))) {
        const end = guessEnd;
        const h = guess.barHeight * (end - start);
        const seen = opening ? next.length < 2 : overlaps(y, h, band);
        if (!seen && !mustDraw.some((bar) => bar >= start && bar < end)) {
          const held = drawer.create(width);
          held.start = start;
          held.end = end;
          held.stale = true;
          held.el.style.height = `${h}px`;
          held.host.style.display = 'none';
          place(held, next[next.length - 1]);
          next.push(held);
          start = end;
          y += h;
          continue;
        }
      }
      if (idleLeft > 0) idleLeft--;
      // The runs the view shows are drawn in one task, so the screen changes once per key
      // rather than once per run (each paint of a long page costs as much as a run).
      const here = found ?? standIn;
      const h = here ? heightOf(here) : 0;
      const inView = !whole && overlaps(y, h, band);
      if (drew && !inView) {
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
      // in for nothing now), else one further on, else a new one. A run whose later systems
      // still stand keeps showing those, and a run of its own draws the bars before them.
      const own = found && spare.includes(found) ? found : null;
      const tailAt = own && !printing ? drawer.standingTail(own, src, frame) : 0;
      let run = tailAt
        ? (spare.find((r) => r.end <= start) ?? null)
        : (own ?? spare.find((r) => r.end <= start) ?? spare.find((r) => r.start >= start) ?? null);
      if (run) spare.splice(spare.indexOf(run), 1);
      else run = drawer.create(width);
      place(run, next[next.length - 1]);
      const before = heightOf(run);
      // In view, the runs below this one that no longer match are drawn with it as one run:
      // after an edit that moves every later bar, one drawing of the screen below the caret
      // costs far less than a drawing per system, each laying out the system it drops too.
      // (The bars kept to stand draw their first one too: the system it starts is the one dropped.)
      const merged = tailAt || !inView ? 0 : mergedBars(start, y, band, standsAt);
      let n = tailAt ? tailAt - start + 1 : Math.max(count, merged);
      for (;;) {
        if (!(await drawer.draw(run, src, start, n))) {
          run.key = null;
          runs = [...next, run, ...spare];
          return { drew, stalled: true };
        }
        if (drawer.fit(run, start, n, total, printing)) break;
        n *= 2;
      }
      // Next time it draws what it shows on its own: the screen below may have moved on.
      if (merged > count) run.count = firstRunBars;
      // What the run that kept its later systems gave up, the run before it took.
      let gaveUp = 0;
      if (tailAt && own && run.end === tailAt) {
        const whole = heightOf(own);
        drawer.keepTail(own, tailAt, src, frame);
        old.set(tailAt, own);
        gaveUp = whole - heightOf(own);
      }
      run.stale = false;
      drew = true;
      // A run above the view that changed height would move what the view shows: the
      // view keeps its place on the score.
      const grew = heightOf(run) - before - gaveUp;
      if (!printing && grew !== 0) {
        keepViewStill(run, grew, y, [...next, ...spare], mustDraw);
        // The view may have moved with it: what is in view is asked of where it is now.
        band = viewBand();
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
    staleNearView,
    widthChanged: () => surface.clientWidth !== runsWidth,
    runAt: (bar) => runs.find((r) => bar >= r.start && bar < r.end),
    setPrinting(on) {
      printing = on;
    },
    renders: () => drawer.renders(),
    info: () =>
      runs.map((r) => {
        const d = r.api?.settings.display;
        return {
          start: r.start,
          bars: r.end - r.start,
          systems: r.systems.length,
          stale: r.stale,
          padding: d
            ? ([d.notationStaffPaddingTop, d.systemPaddingBottom, d.lastSystemPaddingBottom] as [
                number,
                number,
                number,
              ])
            : null,
        };
      }),
  };
}
