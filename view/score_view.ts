// The score area: hands the score to the notation engine, which draws notation above
// tab, and draws on top what the engine knows nothing of. Put together from the runs of
// systems (run_list.ts, score_run.ts) and the scheduler that draws them
// (run_scheduler.ts), the caret and selection overlay (caret_overlay.ts) and the tab
// player (view_player.ts). How and why it is drawn so: score_drawing.md.
import type * as AlphaTab from '@coderline/alphatab';
import type { Drawn } from './caret_geometry';
import { createCaretOverlay, type Selection } from './caret_overlay';
import { firstBeatBounds, type FirstBeatBounds } from './first_beat_bounds';
import { createRunList, type RunInfo } from './run_list';
import { createRunScheduler, type RenderTiming } from './run_scheduler';
import { gpBytes, midiBytes } from './score_export';
import { importScoreFile, type ImportResult, type TuningFor } from './score_import';
import type { ScoreViewInput } from '../base/records';
import type { CaretRect } from './score_types';
import { createViewPlayer } from './view_player';

export type { RunInfo, RenderTiming, FirstBeatBounds };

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

/** Bars a run draws at first; a run keeps all of its systems but the last. */
const FIRST_RUN_BARS = 8;

/** How long a render may take before it counts as stalled (the engine can go silent for good). */
function defaultRenderLimitMs(bars: number): number {
  return 15000 + 10 * bars;
}

export async function createScoreView(scoreEl: HTMLElement, options: ScoreViewOptions = {}): Promise<ScoreView> {
  const base = options.base ?? document.baseURI;
  const fontDirectory = options.fontDirectory ?? new URL('alphatab/font/', base).href;
  const surface = document.createElement('div');
  surface.className = 'score-surface';
  scoreEl.append(surface);
  const overlay = createCaretOverlay(scoreEl, surface, () => runs.barsNearView());

  // The engine module, and the interface fonts the drawing uses (a failure only means fallbacks).
  const at = (await import(/* @vite-ignore */ new URL('alphatab/alphaTab.mjs', base).href)) as typeof AlphaTab;
  await Promise.all(
    ['700 14px Barlow', '400 12px Barlow', '400 30px Anton'].map((f) => document.fonts.load(f).catch(() => [])),
  );
  const runs = createRunList({
    at,
    fontDirectory,
    scoreEl,
    surface,
    renderLimitMs: options.renderLimitMs ?? defaultRenderLimitMs,
    firstRunBars: options.runBars ?? FIRST_RUN_BARS,
  });
  /** The bars just ahead of the playback cursor. */
  let playAhead: number[] = [];
  const player = createViewPlayer({
    at,
    base,
    fontDirectory,
    scoreEl,
    cursorLayer: overlay.cursorLayer,
    joined: () => runs.joined(),
    runAt: (bar) => runs.runAt(bar),
    content: () => scheduler.content(),
    beats: () => overlay.beats(),
    settled: () => scheduler.settled(),
    drawBars(bars) {
      playAhead = bars;
      scheduler.drawExtraBars();
    },
  });
  const scheduler = createRunScheduler({
    scoreEl,
    surface,
    runs,
    overlay,
    idleAfterMs: options.idleAfterMs ?? 300,
    extraBars: () => (player.playing() ? playAhead : []),
  });

  return {
    show(next, cursor, selection, upper) {
      overlay.place(next ? next.beats : null, cursor, selection, upper);
      scheduler.take(next);
    },
    settled: scheduler.settled,
    settledAll: scheduler.settledAll,
    exportGp: async (src, title) => gpBytes(at, src, title),
    exportMidi: async (src) => midiBytes(at, src),
    importScore: (bytes, tuningFor) => importScoreFile(at, bytes, tuningFor),
    onCursorMoved: overlay.onMoved,
    togglePlay: player.toggle,
    stop: player.stop,
    beginPrint() {
      document.body.classList.add('printing');
      runs.setPrinting(true);
      return scheduler.relayout();
    },
    endPrint() {
      if (!document.body.classList.contains('printing')) return;
      document.body.classList.remove('printing');
      runs.setPrinting(false);
      void scheduler.relayout();
    },
    diagnostics() {
      const state = player.state();
      const drawn = runs.joined();
      return {
        renders: runs.renders(),
        hasScore: drawn !== null,
        systems: drawn ? drawn.lookup.staffSystems.length : null,
        caretRect: overlay.rect(),
        playerReady: state.playerReady,
        playing: player.playing(),
        firstBeatBounds: firstBeatBounds(drawn, overlay.beats()),
        timePositionMs: state.timePositionMs,
        metronomeVolume: state.metronomeVolume,
        countInVolume: state.countInVolume,
      };
    },
    onProblem: scheduler.onProblem,
    renderTimes: scheduler.renderTimes,
    drawn: () => runs.joined(),
    runs: runs.info,
  };
}
