// One run of systems: an engine instance of its own drawing some bars of the score,
// of which it shows every system but the last (see score_runs.ts for its text and key).
// The drawer makes runs, draws them, picks the systems they show and puts up their
// fingering rows.
import type * as AlphaTab from '@coderline/alphatab';
import { drawingSettings } from './drawing_settings';
import type { AtBoundsLookup, AtScore } from './engine_model';
import { drawFingering } from './fingering_overlay';
import { fingerPadding } from './fingering_layout';
import { leadWith } from './lead_system';
import { readScore } from './read_score';
import { placeBars, runKey, runText, type RunKey } from './score_runs';
import type { FingerRecord, ScoreViewInput } from '../base/records';

/** One run of systems, drawn by an engine instance of its own. */
export interface Run {
  /** In the flow of the surface; as high as the systems it shows. */
  el: HTMLDivElement;
  /** The engine's element, moved up so that the first shown system meets the run before. */
  host: HTMLDivElement;
  /** Its engine instance: none until it is first drawn (a run opened far from view waits). */
  api: AlphaTab.AlphaTabApi | null;
  start: number;
  end: number;
  /** Bars drawn the last time (the shown ones and the dropped last system). */
  count: number;
  key: RunKey | null;
  /** The state of each bar it shows, as its drawing had it: whether its later systems still stand. */
  contexts: string[];
  /** The bars its drawing shows (its key's), which a stale run's own may have left. */
  keyStart: number;
  keyEnd: number;
  top: number;
  systems: SystemBounds[];
  fingers: FingerRecord[];
  /**
   * What it shows no longer matches the content: an edit changed its bars while it was
   * out of view. It keeps its place and height, shows nothing, and is drawn again when
   * the view comes to it or the page is idle.
   */
  stale: boolean;
}

export interface SystemBounds {
  realBounds: { x: number; y: number; w: number; h: number };
  bars: { index: number }[];
}

export interface RunDrawer {
  /**
   * A run for a surface this wide, placed at the surface's end; it draws `firstRunBars` at
   * first. Its engine instance comes with its first drawing.
   */
  create(width: number): Run;
  drop(run: Run): void;
  /**
   * Gives the runs that have none their engine instances, which set themselves up at the
   * next frame: runs drawn together then wait for one frame, not one each.
   */
  prepare(runs: Run[]): Promise<void>;
  /** Draws `count` bars from `start` into the run; false when the engine never finished. */
  draw(run: Run, src: ScoreViewInput, start: number, count: number): Promise<boolean>;
  /** After a drawing: which systems the run shows, and its place; false when it must draw more bars. */
  fit(run: Run, start: number, count: number, total: number, printing: boolean): boolean;
  /**
   * The first bar of the run's latest systems that still stand as drawn after its first
   * change (their bars, the bar before them and the layout's frame unchanged); 0 when none
   * can stay. Only systems after the first one count: a run that keeps none draws anew.
   */
  standingTail(run: Run, src: ScoreViewInput, frame: string): number;
  /** Cuts the run down to its systems from bar `at` on, which `standingTail` found standing. */
  keepTail(run: Run, at: number, src: ScoreViewInput, frame: string): void;
  /** Keeps the first systems of the run that still stand as drawn; false when none can stay. */
  keepUnchangedSystems(run: Run, src: ScoreViewInput, frame: string): boolean;
  /** Records what the run now shows (its key and fingers) and puts up its fingering. */
  noteShown(run: Run, src: ScoreViewInput, frame: string): void;
  forgetLayout(run: Run): void;
  /** Drawings the engine finished so far. */
  renders(): number;
}

export interface RunDrawerOptions {
  at: typeof AlphaTab;
  fontDirectory: string;
  /** Where the runs' elements go, in bar order. */
  surface: HTMLElement;
  /** How long a drawing of so many bars may take before it counts as stalled. */
  renderLimitMs: (bars: number) => number;
  /** Bars a new run draws at first. */
  firstRunBars: number;
}

/** Width, paddings and line breaks: what every run's layout shares. */
export function frameOf(src: ScoreViewInput, width: number): string {
  const pad = fingerPadding(src.fingerStack);
  return `${width} ${pad.top} ${pad.bottom} ${src.lineBreaks.join(',')}`;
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

/** A run's height in the surface, as the view set it (no layout needed to read it). */
export function heightOf(run: Run): number {
  return parseFloat(run.el.style.height) || 0;
}

/** Whether a bar begins on the far end of a tie, slur or slide from the bar before. */
function joinedAt(score: AlphaTab.model.Score, bar: number): boolean {
  const beat = score.tracks[0]?.staves[0]?.bars[bar]?.voices[0]?.beats[0];
  if (!beat) return false;
  if (beat.isLegatoDestination) return true;
  return beat.notes.some(
    (n) => n.isTieDestination || n.isHammerPullDestination || !!n.slideOrigin || n.isSlurDestination,
  );
}

/** The systems of the run's last drawing from bar `start` on (not the lead bar's), shown or not. */
function drawnSystems(run: Run, start: number): SystemBounds[] {
  const lookup = run.api?.boundsLookup;
  return lookup
    ? (lookup.staffSystems as unknown as SystemBounds[]).filter(
        (sys) => sys.bars.length > 0 && sys.bars[0].index >= start,
      )
    : [];
}

/** Shows the first `kept` of the systems drawn in a run, which then ends at bar `end`. */
function showSystems(
  run: Run,
  systems: SystemBounds[],
  kept: number,
  end: number,
  reachesEnd: boolean,
  printing: boolean,
): void {
  const start = run.start;
  run.end = end;
  run.systems = systems.slice(0, kept);
  // Each system is drawn as a block of its own; the blocks before the first system
  // hold the headings, those after the last the engine's footer.
  const surfaceEl = run.host.querySelector<HTMLElement>('.at-surface');
  const blocks = (Array.from(surfaceEl?.children ?? []) as HTMLElement[]).map((el) => {
    const top = parseFloat(el.style.top) || 0;
    return { el, top, bottom: top + (parseFloat(el.style.height) || 0) };
  });
  const blockOf = (sys: SystemBounds) => blocks.find((b) => sys.realBounds.y >= b.top && sys.realBounds.y < b.bottom);
  const systemBlocks = systems.map(blockOf);
  const keptBlocks = new Set(systemBlocks.slice(0, kept));
  const first = systemBlocks[0]?.top ?? 0;
  const shownTop = start === 0 ? 0 : first;
  // The engine writes its surface's height; reading it back from the layout would force
  // a layout of the whole page in the middle of a key.
  const fullHeight = surfaceEl ? parseFloat(surfaceEl.style.height) || surfaceEl.offsetHeight : 0;
  const shownBottom = kept < systems.length ? (systemBlocks[kept]?.top ?? fullHeight) : fullHeight;
  for (const block of blocks) {
    const isSystem = systemBlocks.includes(block);
    const shown = isSystem
      ? keptBlocks.has(block)
      : (block.top < first && start === 0) || (block.top >= first && reachesEnd);
    block.el.style.display = shown ? 'inline-block' : 'none';
    if (shown) paintBlock(run, block.el);
  }
  run.top = shownTop;
  run.host.style.top = printing ? '' : `${-shownTop}px`;
  run.el.style.height = printing ? '' : `${shownBottom - shownTop}px`;
}

/** The engine's placeholder for one block of its drawing, with what it was laid out and painted as. */
interface EngineBlock extends HTMLElement {
  layoutResultId?: string;
  renderedResultId?: string;
}

/**
 * Paints a block the engine laid out but left unpainted (see `draw`); the engine writes it
 * into the block at once. A block the run never shows (the system it drops) is never painted.
 */
function paintBlock(run: Run, el: EngineBlock): void {
  if (el.layoutResultId === undefined || el.renderedResultId === el.layoutResultId) return;
  run.api?.renderer.renderResult(el.layoutResultId);
}

function drawRunFingering(run: Run): void {
  const score = run.api?.score as unknown as AtScore | null;
  const lookup = run.api?.boundsLookup as unknown as AtBoundsLookup | null;
  const atSurface = run.host.querySelector<HTMLElement>('.at-surface');
  if (!score || !lookup || !atSurface) return;
  try {
    drawFingering(atSurface, { score, lookup }, run.fingers);
  } catch (e) {
    console.error('fingering overlay failed', e);
  }
}

export function createRunDrawer(options: RunDrawerOptions): RunDrawer {
  const { at, fontDirectory, surface, renderLimitMs, firstRunBars } = options;
  const defaults = drawingSettings(at, fontDirectory);
  const defaultSystemBottom = defaults.display.systemPaddingBottom;
  const defaultLastSystemBottom = defaults.display.lastSystemPaddingBottom;
  let renders = 0;

  function create(width: number): Run {
    const el = document.createElement('div');
    el.className = 'score-run';
    const host = document.createElement('div');
    host.className = 'score-run-engine';
    // The engine lays out again by itself when its element changes width, which would
    // undo the run's cut; its width is therefore fixed, and a new width means new runs.
    host.style.width = `${width}px`;
    // Size changes of the element reach the engine as resize events; the view decides
    // the layout width itself, and hides runs far from view (see run_list.ts).
    el.addEventListener('resize', (e) => e.stopPropagation(), true);
    el.append(host);
    surface.append(el);
    return {
      el,
      host,
      api: null,
      start: 0,
      end: 0,
      count: firstRunBars,
      key: null,
      contexts: [],
      keyStart: 0,
      keyEnd: 0,
      top: 0,
      systems: [],
      fingers: [],
      stale: false,
    };
  }

  function importRun(src: ScoreViewInput, start: number, count: number, s: AlphaTab.Settings): AlphaTab.model.Score {
    const score = readScore(
      at,
      runText(src, start, count),
      src.lineBreaks.filter((bar) => bar > start && bar < start + count),
      s,
    );
    placeBars(score, start - 1);
    return score;
  }

  function createEngine(run: Run): void {
    // Its settings come with the instance: a stand-in far from view holds none (a long
    // score has hundreds of stand-ins, and each settings object is some 50 kB).
    const api = new at.AlphaTabApi(run.host, drawingSettings(at, fontDirectory));
    api.error.on((e: unknown) => console.error('notation engine error', e));
    // The engine builds MIDI for every score it is given, player or not, and twice; over a
    // run placed late in a long score that covers every bar in front of it too. A drawing
    // instance never plays (the tab player has its own), so it builds none.
    api.loadMidiForScore = () => {};
    run.api = api;
  }

  async function prepare(list: Run[]): Promise<void> {
    const fresh = list.filter((run) => !run.api);
    if (fresh.length === 0) return;
    for (const run of fresh) createEngine(run);
    // A new engine instance finishes setting itself up at the next frame; until then a
    // drawing would add its blocks after the first's.
    await nextFrame();
  }

  async function draw(run: Run, src: ScoreViewInput, start: number, count: number): Promise<boolean> {
    await prepare([run]);
    const api = run.api!;
    return new Promise<boolean>((resolve) => {
      const s = api.settings;
      const pad = fingerPadding(src.fingerStack);
      let score: AlphaTab.model.Score;
      try {
        score = importRun(src, start, count, s);
      } catch (e) {
        console.error('the notation engine refused the score', e);
        resolve(false);
        return;
      }
      // The engine cannot draw the far end of a tie, slur or slide whose near end it does
      // not draw: a run that begins on one draws the bar before it as well.
      const lead = start > 0 && joinedAt(score, start);
      leadWith(at, s, score, start, lead);
      s.display.startBar = lead ? start : start + 1;
      s.display.barCount = lead ? count + 1 : count;
      s.display.notationStaffPaddingTop = pad.top;
      s.display.systemPaddingBottom = defaultSystemBottom + pad.bottom;
      s.display.lastSystemPaddingBottom = defaultLastSystemBottom + pad.bottom;
      // The engine treats the first system it draws as the score's first (track name,
      // top padding); for a later run it is not.
      s.display.firstSystemPaddingTop =
        start === 0 ? defaults.display.firstSystemPaddingTop : defaults.display.systemPaddingTop;
      s.notation.elements.set(at.NotationElement.TrackNames, start === 0);
      api.updateSettings();
      run.host.style.display = '';
      const timer = setTimeout(() => {
        off();
        console.error('the notation engine never finished drawing');
        resolve(false);
      }, renderLimitMs(count));
      const done = (): void => {
        clearTimeout(timer);
        off();
        renders++;
        resolve(true);
      };
      // Without a worker the engine lays out and writes the drawing before it reports
      // the render finished; its later report waits for the next frame, which in a
      // window painting on the CPU can take longer than the drawing itself.
      const off = (): void => api.renderFinished.off(done);
      api.renderFinished.on(done);
      // The engine lays the run out and leaves each block unpainted until asked; the view
      // paints the blocks it shows (`showSystems`), so the system the run drops is laid out
      // but never painted. Painted at once, it cost as much again as the systems shown. The
      // switch goes off before the engine's own watching of what scrolls into view could
      // paint or clear a block behind the view's back.
      s.core.enableLazyLoading = true;
      try {
        api.renderScore(score, [0]);
      } catch (e) {
        clearTimeout(timer);
        off();
        console.error('the notation engine refused the score', e);
        resolve(false);
      } finally {
        s.core.enableLazyLoading = false;
      }
    });
  }

  function fit(run: Run, start: number, count: number, total: number, printing: boolean): boolean {
    // It is measured below, so it must be in the layout even if it was far from view.
    run.host.style.display = '';
    if (!run.api?.score || !run.api.boundsLookup) return false;
    const systems = drawnSystems(run, start);
    const reachesEnd = start + count >= total;
    // A run that does not reach the end drops its last system (it may have ended only
    // because the run's bars ran out) and the next run starts there, so every kept system
    // is laid out as in one drawing of the whole score. None kept: draw more bars.
    const kept = reachesEnd ? systems.length : systems.length - 1;
    if (kept <= 0) return false;
    run.start = start;
    run.count = count;
    const end = kept < systems.length ? systems[kept].bars[0].index : total;
    showSystems(run, systems, kept, end, reachesEnd, printing);
    return true;
  }

  /**
   * The key of the run's drawing when part of it can stay for `src`: drawn, from the
   * bar its key starts at, under the same heading and layout frame; null otherwise.
   */
  function drawnFor(run: Run, src: ScoreViewInput, frame: string): RunKey | null {
    const key = run.key;
    if (!key || !run.api?.score || run.keyStart !== run.start || key.head !== src.head || key.frame !== frame)
      return null;
    return key;
  }

  /**
   * A run whose first systems still stand as drawn keeps them and leaves the rest to a run
   * of its own: a key at the end of a run several systems long (the last run of a score
   * grows so) redraws only the system it touched. The engine fills a system bar by bar, so
   * a system stands while its own bars and the first bar of the next one are unchanged.
   * Not while printing, which draws the score as one run.
   */
  function keepUnchangedSystems(run: Run, src: ScoreViewInput, frame: string): boolean {
    const key = drawnFor(run, src, frame);
    const start = run.start;
    if (!key) return false;
    if (key.context !== (start > 0 ? src.contexts[start - 1] : null)) return false;
    let same = 0;
    while (same < key.bars.length && key.bars[same] === src.bars[start + same]) same++;
    const firstChanged = start + same;
    const starts = run.systems.map((sys) => sys.bars[0].index);
    let kept = starts.length - 1;
    while (kept > 0 && starts[kept] >= firstChanged) kept--;
    if (kept === 0) return false;
    showSystems(run, drawnSystems(run, start), kept, starts[kept], false, false);
    run.count = run.end - start;
    noteShown(run, src, frame);
    return true;
  }

  function standingTail(run: Run, src: ScoreViewInput, frame: string): number {
    const key = drawnFor(run, src, frame);
    const start = run.start;
    if (!key) return 0;
    let lastChanged = key.bars.length - 1;
    while (lastChanged >= 0 && key.bars[lastChanged] === src.bars[start + lastChanged]) lastChanged--;
    // From the end back: the earliest system whose bars, and the bar before it with its
    // state, are unchanged, as are those of every system after it.
    const starts = run.systems.map((sys) => sys.bars[0].index);
    let at = 0;
    for (let k = starts.length - 1; k >= 1; k--) {
      const b = starts[k];
      if (b - start - 1 <= lastChanged || run.contexts[b - start - 1] !== src.contexts[b - 1]) break;
      at = b;
    }
    return at;
  }

  function keepTail(run: Run, at: number, src: ScoreViewInput, frame: string): void {
    const systems = drawnSystems(run, at);
    const kept = run.systems.filter((sys) => sys.bars[0].index >= at).length;
    const end = run.end;
    run.start = at;
    showSystems(run, systems, kept, end, kept === systems.length, false);
    run.count = firstRunBars;
    noteShown(run, src, frame);
  }

  function noteShown(run: Run, src: ScoreViewInput, frame: string): void {
    run.key = runKey(src, run.start, run.end, frame);
    run.contexts = src.contexts.slice(run.start, run.end);
    run.keyStart = run.start;
    run.keyEnd = run.end;
    run.fingers = src.fingers.filter((f) => f.ref.bar >= run.start && f.ref.bar < run.end);
    drawRunFingering(run);
  }

  // After a drawing the engine keeps its whole layout (every glyph of the run) to redraw
  // on a resize, which the view never asks of it (a new width means new runs). Over a
  // long score that was most of the page's memory, and collecting it slowed every key.
  // The bounds and the score stay; the next drawing lays out afresh.
  function forgetLayout(run: Run): void {
    const renderer = (run.api?.renderer as unknown as { instance?: { layout: unknown } } | undefined)?.instance;
    if (renderer) renderer.layout = null;
  }

  function drop(run: Run): void {
    run.api?.destroy();
    run.el.remove();
  }

  return {
    create,
    drop,
    prepare,
    draw,
    fit,
    keepUnchangedSystems,
    standingTail,
    keepTail,
    noteShown,
    forgetLayout,
    renders: () => renders,
  };
}
