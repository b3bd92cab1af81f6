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
import { leadWith } from './lead_system';
import { placeBars, runKey, runText, sameRunKey, type RunKey } from './score_runs';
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
  /** Its bars changed while it was out of view; it is drawn again when needed. */
  stale: boolean;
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
  /** What the score area shows is drawn and the caret is up (runs out of view may be stale). */
  settled(): Promise<void>;
  /** The whole score is drawn, runs out of view included (printing, playing, diagnostics). */
  settledAll(): Promise<void>;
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
  /** How long keys rest before the runs an edit left stale are drawn, one per task. */
  idleAfterMs?: number;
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
      keyStart: 0,
      keyEnd: 0,
      top: 0,
      systems: [],
      fingers: [],
      stale: false,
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
        run.api.renderScore(score, [0]);
      } catch (e) {
        clearTimeout(timer);
        off();
        console.error('the notation engine refused the score', e);
        resolve(false);
      }
    });
  }

  /** The systems of the run's last drawing from bar `start` on (not the lead bar's), shown or not. */
  function drawnSystems(run: Run, start: number): SystemBounds[] {
    const lookup = run.api.boundsLookup;
    return lookup
      ? (lookup.staffSystems as unknown as SystemBounds[]).filter(
          (sys) => sys.bars.length > 0 && sys.bars[0].index >= start,
        )
      : [];
  }

  /** After a drawing: which systems the run shows, and its place in the surface. */
  function fitRun(run: Run, start: number, count: number, total: number): boolean {
    // It is measured below, so it must be in the layout even if it was far from view.
    run.host.style.display = '';
    if (!run.api.score || !run.api.boundsLookup) return false;
    const systems = drawnSystems(run, start);
    const reachesEnd = start + count >= total;
    // A run that does not reach the end drops its last system (it may have ended only
    // because the run's bars ran out) and the next run starts there, so every kept system
    // is laid out as in one drawing of the whole score. None kept: draw more bars.
    const kept = reachesEnd ? systems.length : systems.length - 1;
    if (kept <= 0) return false;
    run.start = start;
    run.count = count;
    showSystems(run, systems, kept, kept < systems.length ? systems[kept].bars[0].index : total, reachesEnd);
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
    if (printing || !key || !run.api.score || run.keyStart !== start || key.head !== src.head || key.frame !== frame)
      return false;
    if (key.context !== (start > 0 ? src.contexts[start - 1] : null)) return false;
    let same = 0;
    while (same < key.bars.length && key.bars[same] === src.bars[start + same]) same++;
    const firstChanged = start + same;
    const starts = run.systems.map((sys) => sys.bars[0].index);
    let kept = starts.length - 1;
    while (kept > 0 && starts[kept] >= firstChanged) kept--;
    if (kept === 0) return false;
    showSystems(run, drawnSystems(run, start), kept, starts[kept], false);
    run.count = run.end - start;
    noteShown(run, src, frame);
    return true;
  }

  /** Records what the run now shows (its key and fingers) and puts up its fingering. */
  function noteShown(run: Run, src: ScoreViewInput, frame: string): void {
    run.key = runKey(src, run.start, run.end, frame);
    run.keyStart = run.start;
    run.keyEnd = run.end;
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

  // Bringing the drawing up to date runs one run at a time, so keys are handled
  // between runs; new content arriving meanwhile restarts it from the first run that
  // differs, and runs that still match are kept as they are. A pass draws only what the
  // view shows and the caret's run: an edit that moves every later bar leaves the runs
  // out of view stale, and those are drawn a run at a time once keys rest, or at once
  // when something needs the whole drawing (printing, playing, settledAll).
  let working = false;
  let again = false;
  let stalledOut = false;
  let workStart = 0;
  let firstScreenMs = -1;
  /** Waits for the whole score to be drawn, stale runs included. */
  let wholePending: Deferred | null = null;
  /** Stale runs the next pass draws although out of view (the idle drawing's share). */
  let idleRuns = 0;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;
  let lastInputAt = 0;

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
    clearTimeout(idleTimer);
    let drewNew = false;
    try {
      for (;;) {
        while (again && !stalledOut) {
          again = false;
          drewNew = (await update()) || drewNew;
        }
        readyBars = Infinity;
        join();
        drawCaret();
        showNearRuns();
        // Scrolling to the caret may have brought stale runs into view.
        if (stalledOut || !(staleInView() || (wholePending && runs.some((r) => r.stale)))) break;
        again = true;
      }
    } catch (e) {
      console.error('drawing the score failed', e);
    }
    working = false;
    if (drewNew && input && pending) {
      const ms = performance.now() - workStart;
      timings.push({ ms, firstScreenMs: firstScreenMs < 0 ? ms : firstScreenMs, bars: input.bars.length });
      if (timings.length > 200) timings.shift();
    }
    const p = pending;
    pending = null;
    p?.resolve();
    if (stalledOut || !runs.some((r) => r.stale)) {
      const w = wholePending;
      wholePending = null;
      w?.resolve();
    }
    drawWhenIdle();
  }

  const idleAfterMs = options.idleAfterMs ?? 300;

  function drawWhenIdle(): void {
    clearTimeout(idleTimer);
    if (stalledOut || !runs.some((r) => r.stale)) return;
    const wait = Math.max(10, lastInputAt + idleAfterMs - performance.now());
    idleTimer = setTimeout(() => {
      if (working) return;
      idleRuns = 1;
      again = true;
      void work();
    }, wait);
  }

  function settledAll(): Promise<void> {
    if (!input || stalledOut || (!working && !runs.some((r) => r.stale))) return settledView();
    if (!wholePending) wholePending = deferred();
    const whole = wholePending.promise;
    if (!working) {
      again = true;
      void work();
    }
    return whole;
  }

  function settledView(): Promise<void> {
    return pending ? pending.promise : Promise.resolve();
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
    return (
      ref !== undefined &&
      ref.bar < readyBars &&
      !inStaleRun(ref.bar) &&
      (!selection || (beats[selection[1] - 1]?.bar ?? 0) < readyBars)
    );
  }

  function inStaleRun(bar: number): boolean {
    return runs.some((r) => r.stale && bar >= r.start && bar < r.end);
  }

  /** While later runs still draw, the caret goes up as soon as its run is drawn. */
  function showPrefix(drawnRuns: Run[], bars: number): void {
    readyBars = bars;
    if (!caretReady()) return;
    join(drawnRuns);
    drawCaret();
  }

  /** A run's height in the surface, as the view set it (no layout needed to read it). */
  function heightOf(run: Run): number {
    return parseFloat(run.el.style.height) || 0;
  }

  /** The part of the surface the score area shows, in the surface's coordinates. */
  function viewBand(): { top: number; bottom: number } {
    const top = scoreEl.scrollTop - surface.offsetTop;
    return { top, bottom: top + scoreEl.clientHeight };
  }

  /** The bars the caret and the selection's far end stand in: their runs are always drawn. */
  function caretBars(): number[] {
    const out: number[] = [];
    const ref = beats[cursor];
    if (ref) out.push(ref.bar);
    const far = selection ? beats[selection[1] - 1] : undefined;
    if (far) out.push(far.bar);
    return out;
  }

  /** The bars of the runs within a screen of the view. */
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

  function staleInView(): boolean {
    const band = viewBand();
    let y = 0;
    for (const run of runs) {
      const h = heightOf(run);
      if (run.stale && y < band.bottom && y + h > band.top) return true;
      y += h;
    }
    const bars = caretBars();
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
    const whole = printing || wholePending !== null;
    let idleLeft = idleRuns;
    idleRuns = 0;
    const band = viewBand();
    const mustDraw = caretBars();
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
        standing ?? (found && spare.includes(found) && keepUnchangedSystems(found, src, frame) ? found : null);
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
        if (again) {
          runs = [...next, ...spare];
          return drew;
        }
      }
      // The runs before this bar are up to date: a caret among them can be drawn now.
      showPrefix(next, start);
      // A run to draw: the one that stood here, else one whose bars are behind (it can stand
      // in for nothing now), else one further on, else a new one.
      let run =
        found && spare.includes(found)
          ? found
          : (spare.find((r) => r.end <= start) ?? spare.find((r) => r.start >= start) ?? null);
      if (run) spare.splice(spare.indexOf(run), 1);
      else {
        run = newRun(width);
        // A new engine instance finishes setting itself up at the next frame; until
        // then a second drawing would add its blocks after the first's.
        await nextFrame();
      }
      place(run, next[next.length - 1]);
      const before = heightOf(run);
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
      run.stale = false;
      drew = true;
      // A run above the view that changed height would move what the view shows: the
      // view keeps its place on the score.
      const grew = heightOf(run) - before;
      if (!printing && grew !== 0 && y < viewBand().top && !mustDraw.some((b) => b >= run.start && b < run.end)) {
        scoreEl.scrollTop += grew;
      }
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
      y += heightOf(run);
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
  // from the layout until the view comes near them. A stale run shows nothing.
  function showNearRuns(list: Run[] = runs): void {
    const margin = scoreEl.clientHeight;
    const top = scoreEl.scrollTop - margin;
    const bottom = scoreEl.scrollTop + scoreEl.clientHeight + margin;
    for (const run of list) {
      const far = !printing && (run.el.offsetTop + run.el.offsetHeight < top || run.el.offsetTop > bottom);
      const display = far || run.stale ? 'none' : '';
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
        if (selection) drawSelection(joined);
        // Scrolled onto runs an edit left stale: draw them now.
        if (!working && input && staleInView()) schedule();
      });
    },
    { passive: true },
  );

  // The drawing follows the surface's width (window size, print layout).
  // A view taken out of the page draws nothing more.
  new ResizeObserver(() => {
    if (surface.isConnected && surface.clientWidth !== runsWidth && input) schedule();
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
    drawSelection(d);
    // 3. Scroll the least amount that shows the whole caret; 4. report it.
    if (!rect) {
      caretMoved(null);
      return;
    }
    const moved = { x: rect.x + overlay.offsetLeft, y: rect.y + overlay.offsetTop, h: rect.h };
    scrollIntoView(moved, caretSystem(d, moved));
    caretMoved(moved);
  }

  /** The whole system the caret stands in (all its staves and rows), in the score area. */
  function caretSystem(d: Drawn | null, caret: CaretRect): { top: number; bottom: number } {
    const ref = beats[Math.min(cursor, beats.length - 1)];
    const sys = ref && d ? d.lookup.findMasterBarByIndex(ref.bar)?.staffSystemBounds?.realBounds : null;
    const top = sys ? Math.min(caret.y, sys.y + overlay.offsetTop) : caret.y;
    const bottom = sys ? Math.max(caret.y + caret.h, sys.y + sys.h + overlay.offsetTop) : caret.y + caret.h;
    return { top, bottom };
  }

  function drawSelection(d: Drawn | null): void {
    selectionEl.replaceChildren();
    if (selection && d) {
      // Only the boxes near the view: a selection of hundreds of bars costs what one screen does.
      const near = barsNearView();
      for (let i = selection[0]; i < selection[1]; i++) {
        const ref = beats[i];
        const box = ref && ref.bar >= near.from && ref.bar < near.to ? beatBox(d, ref) : null;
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
  }

  /** Room kept between the caret's system and the edge of the score area. */
  const SCROLL_MARGIN = 16;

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

  function show(next: ScoreViewInput | null, caret: number, sel: Selection, up: boolean): void {
    cursor = caret;
    selection = sel;
    upper = up;
    if (next) beats = next.beats;
    lastInputAt = performance.now();
    if (!working) drawWhenIdle();
    if (!next || (input && next.revision === input.revision)) {
      // The caret went where an edit left the drawing stale: draw that first.
      if (caretBars().some(inStaleRun)) schedule();
      else if (!pending || caretReady()) drawCaret();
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
    settled: settledView,
    settledAll,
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
      if (!player.playing()) await settledAll();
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
