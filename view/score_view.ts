// The score area: hands the score text to the notation engine, which draws notation
// above tab, and draws on top what the engine knows nothing of: the caret, the
// selection and the fingering rows. The score is drawn in runs of systems (see
// score_runs.ts) so that an edit redraws only the runs it touched; the tab player
// exists only while the tab plays (tab_player.ts).
import type * as AlphaTab from '@coderline/alphatab';
import { beatBox, caretRect, engineBeat, type Drawn } from './caret_geometry';
import type { AtBeatBounds, AtBoundsLookup, AtScore } from './engine_model';
import { drawFingering } from './fingering_overlay';
import { fingerPadding } from './fingering_layout';
import { readScore } from './read_score';
import { gpBytes, midiBytes } from './score_export';
import { importScoreFile, type ImportResult, type TuningFor } from './score_import';
import { joinRuns, type DrawnRun } from './run_bounds';
import { keptSystems, placeBars, runKey, runText, sameRunKey, type RunKey } from './score_runs';
import type { FingerRecord, ScoreViewInput } from '../base/records';
import type { CaretRect } from './score_types';
import { createTabPlayer } from './tab_player';

type AT = typeof AlphaTab;
type Selection = [number, number] | null;

export interface Diagnostics {
  renders: number;
  hasScore: boolean;
  systems: number | null;
  caretRect: CaretRect | null;
  playerReady: boolean;
  playing: boolean;
  firstBeatBounds: FirstBeatBounds | null;
  timePositionMs: number;
  metronomeVolume: number;
  countInVolume: number;
}

type Pair = [number, number];

export interface FirstBeatBounds {
  beatReal: Pair;
  beatVisual: Pair;
  barReal: Pair;
  barVisual: Pair;
  masterReal: Pair;
  masterVisual: Pair;
  masterLine: Pair | null;
  system: Pair | null;
  bars: { real: Pair; visual: Pair }[];
}

export interface RunInfo {
  start: number;
  bars: number;
  systems: number;
  /** Notation staff top padding, system and last-system bottom padding. */
  padding: [number, number, number];
}

export interface RenderTiming {
  /** Milliseconds from new content until all of it was drawn. */
  ms: number;
  /** Milliseconds from new content until what the score area shows was drawn. */
  firstScreenMs: number;
  bars: number;
}

export interface ScoreView {
  /** `input` null: the content is unchanged, only the caret, selection or octave moved. */
  show(input: ScoreViewInput | null, cursor: number, selection: Selection, upper: boolean): void;
  settled(): Promise<void>;
  exportGp(input: ScoreViewInput, title: string): Promise<Uint8Array>;
  exportMidi(input: ScoreViewInput): Promise<Uint8Array>;
  /** A Guitar Pro, MusicXML or Capella file as a Document, or the reason it can't be one. */
  importScore(bytes: Uint8Array, tuningFor: TuningFor): ImportResult;
  onCursorMoved(callback: (rect: CaretRect | null) => void): void;
  togglePlay(fromEntry: number, metronome: boolean, countIn: boolean): Promise<boolean>;
  stop(): void;
  beginPrint(): Promise<void>;
  endPrint(): void;
  diagnostics(): Diagnostics;
  /** Receives a notice when the engine never finishes a drawing. */
  onProblem(callback: (notice: string) => void): void;
  /** Times from new content to its drawing finished, latest last. */
  renderTimes(): RenderTiming[];
  /** The drawn score as one model and bounds lookup, for diagnostics and tests. */
  drawn(): Drawn | null;
  /** Per run: the first bar it shows and how many, in order (for tests and timings). */
  runs(): RunInfo[];
}

/** Bars a run draws at first; a run keeps all of its systems but the last. */
const FIRST_RUN_BARS = 8;

export const STALLED_RENDER_NOTICE = "Couldn't draw the score: the notation engine stopped answering";

/** How long a render may take before it counts as stalled (the engine can go silent for good). */
function defaultRenderLimitMs(bars: number): number {
  return 15000 + 10 * bars;
}

export interface ScoreViewOptions {
  /** Address the page's files are served under (the notation engine lives in alphatab/ below it). */
  base?: string;
  /** Where the engine finds its music font; alphatab/font/ below the base by default. */
  fontDirectory?: string;
  /** How long a render of so many bars may take before it counts as stalled. */
  renderLimitMs?: (bars: number) => number;
  /** Bars a new run draws at first; Infinity draws the score in one run (for comparisons). */
  runBars?: number;
}

interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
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

function deferred(): Deferred {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

function makeSettings(at: AT, fontDirectory: string): AlphaTab.Settings {
  const s = new at.Settings();
  s.core.enableLazyLoading = false;
  // A run is small: laying it out here costs less than copying the score to a worker.
  s.core.useWorkers = false;
  s.core.fontDirectory = fontDirectory;
  s.display.layoutMode = at.LayoutMode.Page;
  s.player.playerMode = at.PlayerMode.Disabled;
  s.player.enableCursor = false;
  s.notation.elements.set(at.NotationElement.EffectDynamics, false);
  s.notation.elements.set(at.NotationElement.ScoreWordsAndMusic, false);
  s.notation.elements.set(at.NotationElement.EffectFingering, false);
  s.notation.fingeringMode = at.FingeringMode.SingleNoteEffectBand;

  const { Font, Color } = at.model;
  const plain = at.model.FontStyle.Plain;
  const { Regular, Bold } = at.model.FontWeight;
  const barlow = (size: number, weight: AlphaTab.model.FontWeight) =>
    Font.withFamilyList(['Barlow', 'Arial', 'sans-serif'], size, plain, weight);
  const res = s.display.resources as AlphaTab.RenderingResources & { elementFonts: Map<number, AlphaTab.model.Font> };
  for (const [element, font] of at.RenderingResources.defaultFonts) {
    res.elementFonts.set(element, barlow(font.size, font.weight));
  }
  res.elementFonts.set(
    at.NotationElement.ScoreTitle,
    Font.withFamilyList(['Anton', 'Impact', 'sans-serif'], 30, plain, Regular),
  );
  res.effectFont = barlow(12, Regular);
  res.fingeringFont = barlow(12, Regular);
  res.tablatureFont = barlow(14, Bold);
  res.graceFont = barlow(11, Bold);
  res.barNumberColor = new Color(85, 85, 85, 255);
  return s;
}

/** One run of systems, drawn by an engine instance of its own. */
interface Run {
  /** In the flow of the surface; as high as the systems it shows. */
  el: HTMLDivElement;
  /** The engine's element, moved up so that the first shown system meets the run before. */
  host: HTMLDivElement;
  api: AlphaTab.AlphaTabApi;
  settings: AlphaTab.Settings;
  start: number;
  end: number;
  /** Bars drawn the last time (the shown ones and the dropped last system). */
  count: number;
  key: RunKey | null;
  top: number;
  systems: SystemBounds[];
  fingers: FingerRecord[];
}

interface SystemBounds {
  realBounds: { x: number; y: number; w: number; h: number };
  bars: { index: number }[];
}

export async function createScoreView(scoreEl: HTMLElement, options: ScoreViewOptions = {}): Promise<ScoreView> {
  const base = options.base ?? document.baseURI;
  const renderLimitMs = options.renderLimitMs ?? defaultRenderLimitMs;
  const fontDirectory = options.fontDirectory ?? new URL('alphatab/font/', base).href;
  const firstRunBars = options.runBars ?? FIRST_RUN_BARS;
  // 1. Surface and overlay.
  const surface = document.createElement('div');
  surface.className = 'score-surface';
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
  scoreEl.append(surface, overlay);

  // 2. The engine module; 4. interface fonts the drawing uses (a failure only means fallbacks).
  const at = (await import(/* @vite-ignore */ new URL('alphatab/alphaTab.mjs', base).href)) as AT;
  await Promise.all(
    ['700 14px Barlow', '400 12px Barlow', '400 30px Anton'].map((f) => document.fonts.load(f).catch(() => [])),
  );
  const defaults = makeSettings(at, fontDirectory);
  const defaultSystemBottom = defaults.display.systemPaddingBottom;
  const defaultLastSystemBottom = defaults.display.lastSystemPaddingBottom;

  let input: ScoreViewInput | null = null;
  let beats: ScoreViewInput['beats'] = [];
  let cursor = 0;
  let selection: Selection = null;
  let upper = false;
  let runs: Run[] = [];
  let joined: Drawn | null = null;
  let pending: Deferred | null = null;
  let renders = 0;
  let caretMoved: (rect: CaretRect | null) => void = () => {};
  let problem: (notice: string) => void = () => {};
  let lastCaret: CaretRect | null = null;
  let printing = false;
  const timings: RenderTiming[] = [];

  const player = createTabPlayer({
    at,
    base,
    fontDirectory,
    scoreEl,
    cursorLayer,
    locate(bar, beat) {
      const d = joined;
      const mb = d?.lookup.findMasterBarByIndex(bar);
      if (!d || !mb) return null;
      const b = beat === null ? null : engineBeat(d, { bar, beat });
      const bb = b ? d.lookup.findBeat(b) : null;
      return { bar: mb.realBounds, beat: bb ? bb.realBounds : null };
    },
    highlight(bar, beat, on) {
      // The engine marks each beat's drawing with its beat's id.
      const run = runs.find((r) => bar >= r.start && bar < r.end);
      const b = run?.api.score?.tracks[0]?.staves[0]?.bars[bar]?.voices[0]?.beats[beat];
      if (!run || !b) return;
      for (const el of Array.from(run.host.getElementsByClassName(`b${b.id}`))) el.classList.toggle('at-highlight', on);
    },
  });

  function newRun(width: number): Run {
    const el = document.createElement('div');
    el.className = 'score-run';
    const host = document.createElement('div');
    host.className = 'score-run-engine';
    // The engine lays out again by itself when its element changes width, which would
    // undo the run's cut; its width is therefore fixed, and a new width means new runs.
    host.style.width = `${width}px`;
    // Size changes of the element reach the engine as resize events; the view decides
    // the layout width itself, and hides runs far from view (see showNearRuns).
    el.addEventListener('resize', (e) => e.stopPropagation(), true);
    el.append(host);
    surface.append(el);
    const settings = makeSettings(at, fontDirectory);
    const api = new at.AlphaTabApi(host, settings);
    api.error.on((e: unknown) => console.error('notation engine error', e));
    // The engine builds MIDI for every score it is given, player or not, and twice; over a
    // run placed late in a long score that covers every bar in front of it too. A drawing
    // instance never plays (the tab player has its own), so it builds none.
    api.loadMidiForScore = () => {};
    return {
      el,
      host,
      api,
      settings,
      start: 0,
      end: 0,
      count: firstRunBars,
      key: null,
      top: 0,
      systems: [],
      fingers: [],
    };
  }

  // After a drawing the engine keeps its whole layout (every glyph of the run) to redraw
  // on a resize, which the view never asks of it (a new width means new runs). Over a
  // long score that was most of the page's memory, and collecting it slowed every key.
  // The bounds and the score stay; the next drawing lays out afresh.
  function forgetLayout(run: Run): void {
    const renderer = (run.api.renderer as unknown as { instance?: { layout: unknown } }).instance;
    if (renderer) renderer.layout = null;
  }

  function dropRun(run: Run): void {
    run.api.destroy();
    run.el.remove();
  }

  /** Width, paddings and line breaks: what every run's layout shares. */
  function frameOf(src: ScoreViewInput, width: number): string {
    const pad = fingerPadding(src.fingerStack);
    return `${width} ${pad.top} ${pad.bottom} ${src.lineBreaks.join(',')}`;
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

  /** Whether a bar begins on the far end of a tie, slur or slide from the bar before. */
  function joinedAt(score: AlphaTab.model.Score, bar: number): boolean {
    const beat = score.tracks[0]?.staves[0]?.bars[bar]?.voices[0]?.beats[0];
    if (!beat) return false;
    if (beat.isLegatoDestination) return true;
    return beat.notes.some(
      (n) => n.isTieDestination || n.isHammerPullDestination || !!n.slideOrigin || n.isSlurDestination,
    );
  }

  /** Draws `count` bars from `start` into the run; false when the engine never finished. */
  function drawRun(run: Run, src: ScoreViewInput, start: number, count: number): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const s = run.settings;
      const pad = fingerPadding(src.fingerStack);
      s.display.startBar = start + 1;
      s.display.barCount = count;
      s.display.notationStaffPaddingTop = pad.top;
      s.display.systemPaddingBottom = defaultSystemBottom + pad.bottom;
      s.display.lastSystemPaddingBottom = defaultLastSystemBottom + pad.bottom;
      // The engine treats the first system it draws as the score's first (track name,
      // top padding); for a later run it is not.
      s.display.firstSystemPaddingTop =
        start === 0 ? defaults.display.firstSystemPaddingTop : defaults.display.systemPaddingTop;
      s.notation.elements.set(at.NotationElement.TrackNames, start === 0);
      run.api.updateSettings();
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
      const off = (): void => run.api.renderFinished.off(done);
      run.api.renderFinished.on(done);
      try {
        run.api.renderScore(importRun(src, start, count, s), [0]);
      } catch (e) {
        clearTimeout(timer);
        off();
        console.error('the notation engine refused the score', e);
        resolve(false);
      }
    });
  }

  /** The systems of the run's last drawing, shown or not. */
  function drawnSystems(run: Run): SystemBounds[] {
    const lookup = run.api.boundsLookup;
    return lookup ? (lookup.staffSystems as unknown as SystemBounds[]).filter((sys) => sys.bars.length > 0) : [];
  }

  /** After a drawing: which systems the run shows, and its place in the surface. */
  function fitRun(run: Run, start: number, count: number, total: number): boolean {
    // It is measured below, so it must be in the layout even if it was far from view.
    run.host.style.display = '';
    const score = run.api.score;
    if (!score || !run.api.boundsLookup) return false;
    const systems = drawnSystems(run);
    const starts = systems.map((sys) => sys.bars[0].index);
    const reachesEnd = start + count >= total;
    const kept = keptSystems(starts, reachesEnd, (bar) => joinedAt(score, bar));
    if (kept === 0) return false;
    run.start = start;
    run.count = count;
    showSystems(run, systems, kept, kept < systems.length ? starts[kept] : total, reachesEnd);
    return true;
  }

  /** Shows the first `kept` of the systems drawn in a run, which then ends at bar `end`. */
  function showSystems(run: Run, systems: SystemBounds[], kept: number, end: number, reachesEnd: boolean): void {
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
    }
    run.top = shownTop;
    run.host.style.top = printing ? '' : `${-shownTop}px`;
    run.el.style.height = printing ? '' : `${shownBottom - shownTop}px`;
  }

  /**
   * A run whose first systems still stand as drawn keeps them and leaves the rest to a run
   * of its own: a key at the end of a run several systems long (the last run of a score
   * grows so) redraws only the system it touched. The engine fills a system bar by bar, so
   * a system stands while its own bars and the first bar of the next one are unchanged.
   */
  function keepUnchangedSystems(run: Run, src: ScoreViewInput, frame: string): boolean {
    const key = run.key;
    const start = run.start;
    const score = run.api.score;
    if (printing || !key || !score || key.head !== src.head || key.frame !== frame) return false;
    if (key.context !== (start > 0 ? src.contexts[start - 1] : null)) return false;
    let same = 0;
    while (same < key.bars.length && key.bars[same] === src.bars[start + same]) same++;
    const firstChanged = start + same;
    const starts = run.systems.map((sys) => sys.bars[0].index);
    let kept = starts.length - 1;
    while (kept > 0 && (starts[kept] >= firstChanged || joinedAt(score, starts[kept]))) kept--;
    if (kept === 0) return false;
    showSystems(run, drawnSystems(run), kept, starts[kept], false);
    run.count = run.end - start;
    noteShown(run, src, frame);
    return true;
  }

  /** Records what the run now shows (its key and fingers) and puts up its fingering. */
  function noteShown(run: Run, src: ScoreViewInput, frame: string): void {
    run.key = runKey(src, run.start, run.end, frame);
    run.fingers = runFingers(src, run);
    drawRunFingering(run);
  }

  function runFingers(src: ScoreViewInput, run: Run): FingerRecord[] {
    return src.fingers.filter((f) => f.ref.bar >= run.start && f.ref.bar < run.end);
  }

  function drawRunFingering(run: Run): void {
    const score = run.api.score as unknown as AtScore | null;
    const lookup = run.api.boundsLookup as unknown as AtBoundsLookup | null;
    const atSurface = run.host.querySelector<HTMLElement>('.at-surface');
    if (!score || !lookup || !atSurface) return;
    try {
      drawFingering(atSurface, { score, lookup }, run.fingers);
    } catch (e) {
      console.error('fingering overlay failed', e);
    }
  }

  function join(list: Run[] = runs): void {
    const drawnRuns: DrawnRun[] = [];
    for (const run of list) {
      const score = run.api.score as unknown as AtScore | null;
      const lookup = run.api.boundsLookup as unknown as AtBoundsLookup | null;
      if (!score || !lookup) continue;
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

  // Bringing the drawing up to date runs one run at a time, so keys are handled
  // between runs; new content arriving meanwhile restarts it from the first run that
  // differs, and runs that still match are kept as they are.
  let working = false;
  let again = false;
  let stalledOut = false;
  let workStart = 0;
  let firstScreenMs = -1;

  function schedule(): void {
    if (!pending) pending = deferred();
    again = true;
    // A drawing's times count from the content it ends on.
    workStart = performance.now();
    firstScreenMs = -1;
    if (!working) void work();
  }

  async function work(): Promise<void> {
    working = true;
    let drewNew = false;
    try {
      while (again && !stalledOut) {
        again = false;
        drewNew = (await update()) || drewNew;
      }
    } catch (e) {
      console.error('drawing the score failed', e);
    }
    working = false;
    readyBars = Infinity;
    join();
    drawCaret();
    showNearRuns();
    if (drewNew && input) {
      const ms = performance.now() - workStart;
      timings.push({ ms, firstScreenMs: firstScreenMs < 0 ? ms : firstScreenMs, bars: input.bars.length });
      if (timings.length > 200) timings.shift();
    }
    const p = pending;
    pending = null;
    p?.resolve();
  }

  function place(run: Run, after: Run | undefined): void {
    if (after) {
      if (after.el.nextSibling !== run.el) after.el.after(run.el);
    } else if (surface.firstChild !== run.el) {
      surface.prepend(run.el);
    }
  }

  /** The width every run's engine element has. */
  let runsWidth = -1;

  /** Bars in the score when the runs were last brought up to date. */
  let lastTotal = 0;

  /** Bars before this index are drawn as the latest content has them. */
  let readyBars = 0;

  function caretReady(): boolean {
    const ref = beats[cursor];
    return ref !== undefined && ref.bar < readyBars && (!selection || (beats[selection[1] - 1]?.bar ?? 0) < readyBars);
  }

  /** While later runs still draw, the caret goes up as soon as its run is drawn. */
  function showPrefix(drawnRuns: Run[], bars: number): void {
    readyBars = bars;
    if (!caretReady()) return;
    join(drawnRuns);
    drawCaret();
  }

  /** One pass over the runs in bar order; answers whether anything was drawn. */
  async function update(): Promise<boolean> {
    const src = input;
    if (!src) return false;
    const total = Math.max(1, src.bars.length);
    const width = surface.clientWidth;
    const frame = frameOf(src, width);
    if (width !== runsWidth) {
      for (const run of runs) dropRun(run);
      runs = [];
      runsWidth = width;
    }
    const old = new Map<number, Run>();
    for (const run of runs) old.set(run.start, run);
    const spare = runs.slice();
    const next: Run[] = [];
    let drew = false;
    let start = 0;
    while (start < total) {
      const found = old.get(start);
      // The last run takes in bars added at the end, up to a new run's size,
      // rather than leaving one new bar to a run of its own.
      const grown = found && found.end >= lastTotal ? Math.min(total - start, firstRunBars) : 0;
      const count = Math.min(printing ? total : found ? Math.max(found.count, grown) : firstRunBars, total);
      // Printing draws the score as one run: a run that shows less draws again.
      const stands = !!found?.key && sameRunKey(found.key, runKey(src, start, printing ? total : found.end, frame));
      if (found && spare.includes(found) && (stands || keepUnchangedSystems(found, src, frame))) {
        place(found, next[next.length - 1]);
        next.push(found);
        spare.splice(spare.indexOf(found), 1);
        start = found.end;
        continue;
      }
      if (drew) {
        // Let keys in before drawing another run (after the last one the pass just ends).
        await new Promise((r) => setTimeout(r, 0));
        if (again) {
          runs = [...next, ...spare];
          return drew;
        }
      }
      // The runs before this bar are up to date: a caret among them can be drawn now.
      showPrefix(next, start);
      // A run to draw: the one that stood here, else one no longer needed, else a new one.
      let run = found && spare.includes(found) ? found : (spare.find((r) => r.start >= start) ?? null);
      if (run) spare.splice(spare.indexOf(run), 1);
      else {
        run = newRun(width);
        // A new engine instance finishes setting itself up at the next frame; until
        // then a second drawing would add its blocks after the first's.
        await nextFrame();
      }
      place(run, next[next.length - 1]);
      let n = count;
      for (;;) {
        if (!(await drawRun(run, src, start, n))) {
          stalledOut = true;
          problem(STALLED_RENDER_NOTICE);
          run.key = null;
          runs = [...next, run, ...spare];
          return drew;
        }
        if (fitRun(run, start, n, total)) break;
        n *= 2;
      }
      drew = true;
      if (firstScreenMs < 0 && run.el.offsetTop + run.el.offsetHeight >= scoreEl.scrollTop + scoreEl.clientHeight) {
        firstScreenMs = performance.now() - workStart;
      }
      noteShown(run, src, frame);
      forgetLayout(run);
      next.push(run);
      // A long pass (opening a score) keeps only what is near the view in the layout.
      passRuns = next;
      showNearRuns(next);
      start = run.end;
      if (again) {
        // Newer content waits: keep what is drawn and start over with it.
        runs = [...next, ...spare];
        return drew;
      }
    }
    for (const run of spare) dropRun(run);
    runs = next;
    lastTotal = total;
    return drew;
  }

  // WebKit's layout and painting cost grows with everything in the page, drawn or not,
  // so runs more than a screen away from view keep their place but drop their drawing
  // from the layout until the view comes near them.
  function showNearRuns(list: Run[] = runs): void {
    const margin = scoreEl.clientHeight;
    const top = scoreEl.scrollTop - margin;
    const bottom = scoreEl.scrollTop + scoreEl.clientHeight + margin;
    for (const run of list) {
      const far = !printing && (run.el.offsetTop + run.el.offsetHeight < top || run.el.offsetTop > bottom);
      const display = far ? 'none' : '';
      if (run.host.style.display !== display) run.host.style.display = display;
    }
  }

  let nearQueued = false;
  /** The runs drawn so far by the pass under way. */
  let passRuns: Run[] | null = null;
  scoreEl.addEventListener(
    'scroll',
    () => {
      if (nearQueued) return;
      nearQueued = true;
      requestAnimationFrame(() => {
        nearQueued = false;
        showNearRuns(working && passRuns ? passRuns : runs);
      });
    },
    { passive: true },
  );

  // The drawing follows the surface's width (window size, print layout).
  new ResizeObserver(() => {
    if (surface.clientWidth !== runsWidth && input) schedule();
  }).observe(surface);

  function drawCaret(): void {
    const d = joined;
    // 1. The caret.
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
    // 2. Selection boxes.
    selectionEl.replaceChildren();
    if (selection && d) {
      for (let i = selection[0]; i < selection[1]; i++) {
        const ref = beats[i];
        const box = ref ? beatBox(d, ref) : null;
        if (!box) continue;
        const el = document.createElement('div');
        el.className = 'sel-box';
        el.style.left = `${box.x}px`;
        el.style.top = `${box.y}px`;
        el.style.width = `${box.w}px`;
        el.style.height = `${box.h}px`;
        selectionEl.append(el);
      }
    }
    // 3. Scroll the least amount that shows the whole caret; 4. report it.
    if (!rect) {
      caretMoved(null);
      return;
    }
    const moved = { x: rect.x + overlay.offsetLeft, y: rect.y + overlay.offsetTop, h: rect.h };
    scrollIntoView(moved);
    caretMoved(moved);
  }

  function scrollIntoView(r: CaretRect): void {
    const caretWidth = upper ? 7 : 4;
    const top = r.y,
      bottom = r.y + r.h,
      left = r.x,
      right = r.x + caretWidth;
    if (top < scoreEl.scrollTop) scoreEl.scrollTop = top;
    else if (bottom > scoreEl.scrollTop + scoreEl.clientHeight)
      scoreEl.scrollTop = Math.min(top, bottom - scoreEl.clientHeight);
    if (left < scoreEl.scrollLeft) scoreEl.scrollLeft = left;
    else if (right > scoreEl.scrollLeft + scoreEl.clientWidth)
      scoreEl.scrollLeft = Math.min(left, right - scoreEl.clientWidth);
  }

  function show(next: ScoreViewInput | null, caret: number, sel: Selection, up: boolean): void {
    cursor = caret;
    selection = sel;
    upper = up;
    if (next) beats = next.beats;
    if (!next || (input && next.revision === input.revision)) {
      if (!pending || caretReady()) drawCaret();
      return;
    }
    input = next;
    readyBars = 0;
    stalledOut = false;
    schedule();
  }

  function relayout(): Promise<void> {
    if (!input) return Promise.resolve();
    schedule();
    return pending ? pending.promise : Promise.resolve();
  }

  function pair(top: number, h: number): Pair {
    return [Math.round(top), Math.round(top + h)];
  }

  function firstBeatBounds(): FirstBeatBounds | null {
    const d = joined;
    if (!d || beats.length === 0) return null;
    const beat = engineBeat(d, beats[0]);
    if (!beat) return null;
    const all = d.lookup.findBeats(beat);
    if (!all || all.length === 0) return null;
    const low = all.reduce((a: AtBeatBounds, b: AtBeatBounds) => (b.realBounds.y > a.realBounds.y ? b : a));
    const bar = low.barBounds;
    const mb = bar.masterBarBounds;
    const sys = mb.staffSystemBounds?.realBounds ?? null;
    return {
      beatReal: pair(low.realBounds.y, low.realBounds.h),
      beatVisual: pair(low.visualBounds.y, low.visualBounds.h),
      barReal: pair(bar.realBounds.y, bar.realBounds.h),
      barVisual: pair(bar.visualBounds.y, bar.visualBounds.h),
      masterReal: pair(mb.realBounds.y, mb.realBounds.h),
      masterVisual: pair(mb.visualBounds.y, mb.visualBounds.h),
      masterLine: mb.lineAlignedBounds ? pair(mb.lineAlignedBounds.y, mb.lineAlignedBounds.h) : null,
      system: sys ? pair(sys.y, sys.h) : null,
      bars: mb.bars.map((b) => ({
        real: pair(b.realBounds.y, b.realBounds.h),
        visual: pair(b.visualBounds.y, b.visualBounds.h),
      })),
    };
  }

  return {
    show,
    settled: () => (pending ? pending.promise : Promise.resolve()),
    async exportGp(src, title) {
      return gpBytes(at, src, title);
    },
    async exportMidi(src) {
      return midiBytes(at, src);
    },
    importScore(bytes, tuningFor) {
      return importScoreFile(at, bytes, tuningFor);
    },
    onCursorMoved(callback) {
      caretMoved = callback;
    },
    async togglePlay(fromEntry, metronome, countIn) {
      // A press while the tab plays pauses it at once; a start waits for the drawing.
      if (!player.playing() && pending) await pending.promise;
      const src = input;
      return player.toggle(src ? src.tex : '', src ? src.lineBreaks : [], beats[fromEntry] ?? null, metronome, countIn);
    },
    stop() {
      player.stop();
    },
    beginPrint() {
      document.body.classList.add('printing');
      printing = true;
      return relayout();
    },
    endPrint() {
      if (!document.body.classList.contains('printing')) return;
      document.body.classList.remove('printing');
      printing = false;
      void relayout();
    },
    diagnostics() {
      const state = player.state();
      return {
        renders,
        hasScore: joined !== null,
        systems: joined ? joined.lookup.staffSystems.length : null,
        caretRect: lastCaret,
        playerReady: state.playerReady,
        playing: player.playing(),
        firstBeatBounds: firstBeatBounds(),
        timePositionMs: state.timePositionMs,
        metronomeVolume: state.metronomeVolume,
        countInVolume: state.countInVolume,
      };
    },
    onProblem(callback) {
      problem = callback;
    },
    renderTimes: () => timings.slice(),
    drawn: () => joined,
    runs: () =>
      runs.map((r) => {
        const d = r.settings.display;
        return {
          start: r.start,
          bars: r.end - r.start,
          systems: r.systems.length,
          padding: [d.notationStaffPaddingTop, d.systemPaddingBottom, d.lastSystemPaddingBottom] as [
            number,
            number,
            number,
          ],
        };
      }),
  };
}
