// The score area: hands the score text to the notation engine, which draws notation
// above tab and plays it, and draws on top what the engine knows nothing of: the
// caret, the selection and the fingering rows.
import type * as AlphaTab from '@coderline/alphatab';
import { beatBox, caretRect, engineBeat, startTick, type Drawn } from './caret_geometry';
import type { AtBeatBounds, AtBoundsLookup, AtScore } from './engine_model';
import { drawFingering } from './fingering_overlay';
import { fingerPadding } from './fingering_layout';
import type { CaretRect, FingerRecord, ScoreViewInput } from './score_types';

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

export interface RenderTiming {
  /** Milliseconds from handing the text to the engine until it reported the drawing finished. */
  ms: number;
  bars: number;
}

export interface ScoreView {
  show(input: ScoreViewInput, cursor: number, selection: Selection, upper: boolean): void;
  settled(): Promise<void>;
  exportGp(input: ScoreViewInput, title: string): Promise<Uint8Array>;
  onCursorMoved(callback: (rect: CaretRect | null) => void): void;
  togglePlay(fromEntry: number, metronome: boolean, countIn: boolean): Promise<boolean>;
  stop(): void;
  beginPrint(): Promise<void>;
  endPrint(): void;
  diagnostics(): Diagnostics;
  /** Receives a notice when the engine never finishes a drawing. */
  onProblem(callback: (notice: string) => void): void;
  /** Engine render times of the finished renders that showed new content, latest last. */
  renderTimes(): RenderTiming[];
  /** The notation engine's API object, for diagnostics and tests. */
  engineApi(): AlphaTab.AlphaTabApi;
}

/** Longest wait before an idle view starts a render, and longest hold-back while keys keep coming. */
const GRACE_CAP_MS = 80;
const GRACE_LIMIT_MIN_MS = 300;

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
}

function countBars(tex: string): number {
  let n = 1;
  for (let i = tex.indexOf(' | '); i >= 0; i = tex.indexOf(' | ', i + 3)) n++;
  return n;
}

interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
}

function deferred(): Deferred {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => { resolve = r; });
  return { promise, resolve };
}

/** One queued render: new content, or only a new layout of the content already shown. */
interface RenderJob {
  kind: 'score' | 'layout';
  bars: number;
  run: () => void;
}

function makeSettings(at: AT, scoreEl: HTMLElement, base: string, fontDirectory: string): AlphaTab.Settings {
  const s = new at.Settings();
  s.core.enableLazyLoading = false;
  s.core.fontDirectory = fontDirectory;
  s.display.layoutMode = at.LayoutMode.Page;
  s.player.playerMode = at.PlayerMode.EnabledSynthesizer;
  s.player.soundFont = new URL('alphatab/soundfont/sonivox.sf2', base).href;
  s.player.enableCursor = true;
  s.player.scrollElement = scoreEl;
  // The engine scrolls to its playback cursor after every render; only playback may
  // move the view (the caret scrolls it otherwise), so scrolling is on while playing.
  s.player.scrollMode = at.ScrollMode.Off;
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
  res.elementFonts.set(at.NotationElement.ScoreTitle, Font.withFamilyList(['Anton', 'Impact', 'sans-serif'], 30, plain, Regular));
  res.effectFont = barlow(12, Regular);
  res.fingeringFont = barlow(12, Regular);
  res.tablatureFont = barlow(14, Bold);
  res.graceFont = barlow(11, Bold);
  res.barNumberColor = new Color(85, 85, 85, 255);
  return s;
}

export async function createScoreView(scoreEl: HTMLElement, options: ScoreViewOptions = {}): Promise<ScoreView> {
  const base = options.base ?? document.baseURI;
  const renderLimitMs = options.renderLimitMs ?? defaultRenderLimitMs;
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
  overlay.append(selectionEl, caretEl);
  scoreEl.append(surface, overlay);

  // 2. The engine module.
  const at = (await import(/* @vite-ignore */ new URL('alphatab/alphaTab.mjs', base).href)) as AT;

  // 3. Settings; 4. interface fonts the drawing uses (a failure only means fallbacks).
  const settings = makeSettings(at, scoreEl, base, options.fontDirectory ?? new URL('alphatab/font/', base).href);
  await Promise.all(['700 14px Barlow', '400 12px Barlow', '400 30px Anton'].map((f) => document.fonts.load(f).catch(() => [])));

  // 6. Engine defaults, the engine itself and its events.
  const defaultSystemBottom = settings.display.systemPaddingBottom;
  const defaultLastSystemBottom = settings.display.lastSystemPaddingBottom;
  const api = new at.AlphaTabApi(surface, settings);

  let beats: ScoreViewInput['beats'] = [];
  let cursor = 0;
  let selection: Selection = null;
  let upper = false;
  let contentKey: string | null = null;
  let renderedFingers: FingerRecord[] = [];
  let pending: Deferred | null = null;
  let renders = 0;
  let playerReady = false;
  let readyWaiters: (() => void)[] = [];
  let caretMoved: (rect: CaretRect | null) => void = () => {};
  let problem: (notice: string) => void = () => {};
  let lastCaret: CaretRect | null = null;
  const timings: RenderTiming[] = [];

  // Renders never queue up: one runs at a time, and at most one waits behind it,
  // always the latest content.
  let running: { job: RenderJob; started: number; timer: ReturnType<typeof setTimeout> } | null = null;
  let waiting: RenderJob | null = null;

  function startJob(job: RenderJob): void {
    const timer = setTimeout(() => stalled(), renderLimitMs(job.bars));
    running = { job, started: performance.now(), timer };
    try {
      job.run();
    } catch (e) {
      console.error('the notation engine refused the score', e);
      clearTimeout(timer);
      running = null;
      afterRender(false);
    }
  }

  // A render cannot be called off once it runs, so an idle view waits a moment
  // before starting one: a burst of keys then costs one render, not two. The wait is
  // a twentieth of the last render (so it stays small against it) and never holds a
  // render back for long while keys keep coming.
  let grace: { timer: ReturnType<typeof setTimeout>; since: number } | null = null;

  function graceMs(): number {
    const last = timings[timings.length - 1];
    return last ? Math.min(GRACE_CAP_MS, last.ms / 20) : 0;
  }

  function request(job: RenderJob): void {
    if (!pending) pending = deferred();
    if (running) {
      // New content replaces whatever waits; a layout request never replaces content.
      if (!(job.kind === 'layout' && waiting?.kind === 'score')) waiting = job;
      return;
    }
    if (!(job.kind === 'layout' && waiting?.kind === 'score')) waiting = job;
    const wait = graceMs();
    const since = grace ? grace.since : performance.now();
    if (grace) clearTimeout(grace.timer);
    const limit = Math.max(GRACE_LIMIT_MIN_MS, (timings[timings.length - 1]?.ms ?? 0) / 2);
    const left = Math.min(wait, limit - (performance.now() - since));
    if (left <= 0) {
      grace = null;
      startWaiting();
      return;
    }
    grace = { timer: setTimeout(() => { grace = null; startWaiting(); }, left), since };
  }

  function startWaiting(): void {
    const next = waiting;
    waiting = null;
    if (next) startJob(next);
  }

  /** Starts the waiting render, or settles and draws the overlay when none waits. */
  function afterRender(drawn: boolean): void {
    if (waiting) {
      const next = waiting;
      waiting = null;
      startJob(next);
      return;
    }
    if (drawn) {
      drawFingeringNow();
      drawCaret();
    }
    const p = pending;
    pending = null;
    p?.resolve();
  }

  function stalled(): void {
    if (!running) return;
    console.error('the notation engine never finished drawing');
    running = null;
    problem(STALLED_RENDER_NOTICE);
    afterRender(false);
  }

  api.playerReady.on(() => {
    playerReady = true;
    const w = readyWaiters;
    readyWaiters = [];
    w.forEach((f) => f());
  });
  api.postRenderFinished.on(() => {
    renders++;
    if (running) {
      clearTimeout(running.timer);
      if (running.job.kind === 'score') timings.push({ ms: performance.now() - running.started, bars: running.job.bars });
      if (timings.length > 200) timings.shift();
      running = null;
    }
    afterRender(true);
  });
  api.error.on((e: unknown) => {
    console.error('notation engine error', e);
  });
  api.playerStateChanged.on((e: { state: number }) => {
    const playing = e.state === at.synth.PlayerState.Playing;
    scoreEl.classList.toggle('playing', playing);
    if (!playing) settings.player.scrollMode = at.ScrollMode.Off;
  });

  function drawn(): Drawn | null {
    const score = api.score as unknown as AtScore | null;
    const lookup = api.boundsLookup as unknown as AtBoundsLookup | null;
    return score && lookup ? { score, lookup } : null;
  }

  function drawFingeringNow(): void {
    const d = drawn();
    const at_surface = surface.querySelector<HTMLElement>('.at-surface');
    if (!d || !at_surface) return;
    try {
      drawFingering(at_surface, d, renderedFingers);
    } catch (e) {
      console.error('fingering overlay failed', e);
    }
  }

  function drawCaret(): void {
    const d = drawn();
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
    const top = r.y, bottom = r.y + r.h, left = r.x, right = r.x + caretWidth;
    if (top < scoreEl.scrollTop) scoreEl.scrollTop = top;
    else if (bottom > scoreEl.scrollTop + scoreEl.clientHeight) scoreEl.scrollTop = Math.min(top, bottom - scoreEl.clientHeight);
    if (left < scoreEl.scrollLeft) scoreEl.scrollLeft = left;
    else if (right > scoreEl.scrollLeft + scoreEl.clientWidth) scoreEl.scrollLeft = Math.min(left, right - scoreEl.clientWidth);
  }

  function importScore(tex: string, lineBreaks: number[], s: AlphaTab.Settings): AlphaTab.model.Score {
    const importer = new at.importer.AlphaTexImporter();
    importer.initFromString(tex, s);
    const score = importer.readScore();
    for (const bar of lineBreaks) score.tracks[0].addLineBreaks(bar);
    return score;
  }

  function applyPadding(stack: ScoreViewInput['fingerStack']): void {
    const pad = fingerPadding(stack);
    const d = settings.display;
    if (d.notationStaffPaddingTop !== pad.top || d.systemPaddingBottom !== defaultSystemBottom + pad.bottom) {
      d.notationStaffPaddingTop = pad.top;
      d.systemPaddingBottom = defaultSystemBottom + pad.bottom;
      d.lastSystemPaddingBottom = defaultLastSystemBottom + pad.bottom;
      api.updateSettings();
    }
  }

  function show(input: ScoreViewInput, caret: number, sel: Selection, up: boolean): void {
    beats = input.beats;
    cursor = caret;
    selection = sel;
    upper = up;
    const key = JSON.stringify([input.tex, input.lineBreaks, input.fingers]);
    if (key === contentKey) {
      if (!pending) drawCaret();
      return;
    }
    contentKey = key;
    const fingers = input.fingers;
    const stack = input.fingerStack;
    const tex = input.tex;
    const lineBreaks = input.lineBreaks;
    request({
      kind: 'score',
      bars: countBars(tex),
      run: () => {
        renderedFingers = fingers;
        applyPadding(stack);
        api.renderScore(importScore(tex, lineBreaks, settings), [0]);
      },
    });
  }

  function relayout(): Promise<void> {
    if (!api.score) return Promise.resolve();
    request({ kind: 'layout', bars: api.score.masterBars.length, run: () => api.render() });
    return pending ? pending.promise : Promise.resolve();
  }

  function isPlaying(): boolean {
    return api.playerState === at.synth.PlayerState.Playing;
  }

  function pair(top: number, h: number): Pair {
    return [Math.round(top), Math.round(top + h)];
  }

  function firstBeatBounds(): FirstBeatBounds | null {
    const d = drawn();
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
      bars: mb.bars.map((b) => ({ real: pair(b.realBounds.y, b.realBounds.h), visual: pair(b.visualBounds.y, b.visualBounds.h) })),
    };
  }

  return {
    show,
    settled: () => (pending ? pending.promise : Promise.resolve()),
    async exportGp(input, title) {
      const s = new at.Settings();
      const score = importScore(input.tex, input.lineBreaks, s);
      score.title = title;
      return new at.exporter.Gp7Exporter().export(score, s);
    },
    onCursorMoved(callback) {
      caretMoved = callback;
    },
    async togglePlay(fromEntry, metronome, countIn) {
      if (isPlaying()) {
        api.pause();
        return false;
      }
      if (pending) await pending.promise;
      const d = drawn();
      const tick = d ? startTick(d, beats, fromEntry) : 0;
      api.metronomeVolume = metronome ? 1 : 0;
      api.countInVolume = countIn ? 1 : 0;
      if (!playerReady) await new Promise<void>((r) => readyWaiters.push(r));
      api.tickPosition = tick;
      settings.player.scrollMode = at.ScrollMode.Continuous;
      api.play();
      return true;
    },
    stop() {
      if (isPlaying()) api.stop();
    },
    beginPrint() {
      document.body.classList.add('printing');
      return relayout();
    },
    endPrint() {
      if (!document.body.classList.contains('printing')) return;
      document.body.classList.remove('printing');
      void relayout();
    },
    diagnostics() {
      const lookup = api.boundsLookup;
      return {
        renders,
        hasScore: !!api.score,
        systems: lookup ? lookup.staffSystems.length : null,
        caretRect: lastCaret,
        playerReady,
        playing: isPlaying(),
        firstBeatBounds: firstBeatBounds(),
        timePositionMs: Math.round(api.timePosition),
        metronomeVolume: api.metronomeVolume,
        countInVolume: api.countInVolume,
      };
    },
    onProblem(callback) {
      problem = callback;
    },
    renderTimes: () => timings.slice(),
    engineApi: () => api,
  };
}
