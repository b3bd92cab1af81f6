// Plays the tab through alphaTab's synthesizer with an engine instance of its own that
// exists only once the tab is first played. The drawing instances keep their player off:
// a player opens an audio context at start-up whose audio thread can keep a core busy,
// and rebuilds MIDI on every render. This one builds MIDI only when a play starts with
// changed text, and suspends its audio context whenever playback stops.
import type * as AlphaTab from '@coderline/alphatab';
import { startTick } from './caret_geometry';
import type { AtScore } from './engine_model';
import { readScore } from './read_score';
import type { BeatRef } from '../base/records';
import type { Rect } from './score_types';

type AT = typeof AlphaTab;
type FoundBeat = AlphaTab.midi.MidiTickLookupFindBeatResult;

export interface TabPlayerOptions {
  /** The loaded alphaTab module. */
  at: AT;
  /** The page's base address; the SoundFont lies at alphatab/soundfont/sonivox.sf2 under it. */
  base: string;
  /** The alphatab/font/ address: the engine will not locate it itself on every scheme. */
  fontDirectory: string;
  /** #score: the scrolling element; has the class 'playing' while the tab plays. */
  scoreEl: HTMLElement;
  /** Receives the two playback cursors, div.at-cursor-bar and div.at-cursor-beat. */
  cursorLayer: HTMLElement;
  /** A master bar's bounds and a voice-0 beat's bounds in cursorLayer coordinates; null when not drawn. */
  locate(bar: number, beat: number | null): { bar: Rect; beat: Rect | null } | null;
  /** Tints (or untints) the drawn notes of a beat being played. */
  highlight?(bar: number, beat: number, on: boolean): void;
  /** The cursor comes to `bar`: the bars just ahead must be drawn by the time it gets there. */
  nearing?(bar: number): void;
}

export interface TabPlayer {
  /**
   * Pauses and answers false when playing (or when a start is still under way); else starts
   * from `from` (null = tick 0) and answers true once playing. `tex` is the whole score text
   * and `lineBreaks` the bar indices that start a system.
   */
  toggle(
    tex: string,
    lineBreaks: number[],
    from: BeatRef | null,
    metronome: boolean,
    countIn: boolean,
  ): Promise<boolean>;
  stop(): void;
  playing(): boolean;
  state(): { playerReady: boolean; timePositionMs: number; metronomeVolume: number; countInVolume: number };
}

/** What alphaTab 1.8.4 keeps behind `api.player`: the worker synthesizer and its web audio output. */
interface SynthInternals {
  instance?: { output?: { context?: AudioContext | null } };
}

const BEAT_CURSOR_WIDTH = 3;
const PLAY_REPORT_LIMIT_MS = 20000;

export function createTabPlayer(options: TabPlayerOptions): TabPlayer {
  const { at, scoreEl, cursorLayer } = options;
  let api: AlphaTab.AlphaTabApi | null = null;
  let loadedKey: string | null = null;
  let ready = false;
  // Bumped on each ready report: a reload waits for a report newer than the load.
  let readyCount = 0;
  let readyWaiters: (() => void)[] = [];
  let stateWaiters: (() => void)[] = [];
  // Bumped by pause and stop, so that a start still waiting for the player gives up.
  let generation = 0;
  let starting = false;
  // Whether the last thing asked of the player was to play and it has not stopped since. The
  // player's own state comes back from its worker later: a start right after a pause would
  // still read it as playing and pause a second time.
  let active = false;
  let current: FoundBeat | null = null;
  let lit: { bar: number; beat: number } | null = null;

  const barCursor = document.createElement('div');
  barCursor.className = 'at-cursor-bar';
  const beatCursor = document.createElement('div');
  beatCursor.className = 'at-cursor-beat';
  for (const el of [barCursor, beatCursor]) {
    el.style.position = 'absolute';
    el.style.pointerEvents = 'none';
    el.hidden = true;
  }
  beatCursor.style.width = `${BEAT_CURSOR_WIDTH}px`;
  cursorLayer.append(barCursor, beatCursor);

  const isPlaying = (): boolean => api !== null && api.playerState === at.synth.PlayerState.Playing;

  function audioContext(): AudioContext | null {
    return (api?.player as SynthInternals | null)?.instance?.output?.context ?? null;
  }

  // The engine pauses its sources but leaves the context running; a running context keeps
  // the audio thread awake. Its own activate() resumes a suspended context on the next play.
  function restAudio(): void {
    const ctx = audioContext();
    if (ctx && ctx.state === 'running') ctx.suspend().catch(() => undefined);
  }

  function setHighlight(next: { bar: number; beat: number } | null): void {
    if (lit && options.highlight) options.highlight(lit.bar, lit.beat, false);
    lit = next;
    if (lit && options.highlight) options.highlight(lit.bar, lit.beat, true);
  }

  function onStopped(): void {
    if (!starting) active = false;
    scoreEl.classList.remove('playing');
    setHighlight(null);
    current = null;
    // Loading a score reports a stop of its own; a start under way must keep its audio.
    if (!starting) restAudio();
  }

  function followScroll(): void {
    const view = scoreEl.getBoundingClientRect();
    const bar = barCursor.getBoundingClientRect();
    if (bar.height === 0) return;
    if (bar.top < view.top || bar.bottom > view.bottom) {
      scoreEl.scrollTop += bar.top - view.top - Math.max(0, (view.height - bar.height) / 4);
    }
  }

  function place(bar: number, beat: number): void {
    options.nearing?.(bar);
    const where = options.locate(bar, beat);
    if (!where) return;
    const b = where.bar;
    Object.assign(barCursor.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
    const x = where.beat ? where.beat.x : b.x;
    Object.assign(beatCursor.style, { left: `${x}px`, top: `${b.y}px`, height: `${b.h}px` });
    barCursor.hidden = false;
    beatCursor.hidden = false;
    if (isPlaying()) followScroll();
  }

  // The playback position, not the engine's played-beat event: that event fires only for
  // beats this instance has drawn, and it draws a single bar.
  function onPosition(tick: number): void {
    if (!api || !isPlaying()) return;
    const found = api.tickCache?.findBeat(new Set([0]), tick, current) ?? null;
    if (!found || found === current) return;
    const same = current && current.beat === found.beat;
    current = found;
    if (same) return;
    const bar = found.beat.voice.bar.index;
    const beat = found.beat.index;
    place(bar, beat);
    setHighlight({ bar, beat });
  }

  function create(): AlphaTab.AlphaTabApi {
    // Off-screen but laid out: the engine waits for a visible element before its first render.
    const host = document.createElement('div');
    host.setAttribute('aria-hidden', 'true');
    Object.assign(host.style, {
      position: 'fixed',
      left: '-10000px',
      top: '0',
      width: '800px',
      height: '1px',
      overflow: 'hidden',
      visibility: 'hidden',
      pointerEvents: 'none',
    });
    document.body.append(host);
    const s = new at.Settings();
    s.core.useWorkers = false;
    s.core.enableLazyLoading = false;
    s.core.fontDirectory = options.fontDirectory;
    // The MIDI covers the whole score whatever is drawn, so one bar is drawn.
    s.display.startBar = 1;
    s.display.barCount = 1;
    s.player.playerMode = at.PlayerMode.EnabledSynthesizer;
    s.player.soundFont = new URL('alphatab/soundfont/sonivox.sf2', options.base).href;
    s.player.enableCursor = false;
    s.player.enableElementHighlighting = false;
    s.player.scrollMode = at.ScrollMode.Off;
    const a = new at.AlphaTabApi(host, s);
    a.playerReady.on(() => {
      ready = true;
      readyCount++;
      const w = readyWaiters;
      readyWaiters = [];
      w.forEach((f) => f());
    });
    a.playerStateChanged.on((e) => {
      if (e.state === at.synth.PlayerState.Playing) scoreEl.classList.add('playing');
      else onStopped();
      const w = stateWaiters;
      stateWaiters = [];
      w.forEach((f) => f());
    });
    a.playerFinished.on(onStopped);
    a.playerPositionChanged.on((e) => onPosition(e.currentTick));
    a.error.on((e) => console.error('tab player error', e));
    return a;
  }

  /** Waits for a ready report after the `after`th one, or for a pause or stop. */
  function waitReady(after: number, mine: number): Promise<void> {
    return new Promise<void>((resolve) => {
      const check = (): void => {
        if (readyCount > after || mine !== generation) resolve();
        else readyWaiters.push(check);
      };
      check();
    });
  }

  // Answers once the player reports Playing, or a pause or stop came first; a player
  // that never reports within the limit is taken as it stands.
  function waitPlaying(mine: number): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => resolve(isPlaying() && mine === generation), PLAY_REPORT_LIMIT_MS);
      const check = (): void => {
        if (mine !== generation) resolve(false);
        else if (isPlaying()) resolve(true);
        else {
          stateWaiters.push(check);
          return;
        }
        clearTimeout(timer);
      };
      check();
    });
  }

  function wake(list: (() => void)[]): void {
    list.forEach((f) => f());
  }

  function halt(): void {
    generation++;
    starting = false;
    active = false;
    const r = readyWaiters;
    const w = stateWaiters;
    readyWaiters = [];
    stateWaiters = [];
    wake(r);
    wake(w);
  }

  return {
    async toggle(tex, lineBreaks, from, metronome, countIn) {
      if (active || starting) {
        halt();
        api?.pause();
        onStopped();
        return false;
      }
      const mine = ++generation;
      starting = true;
      try {
        const a = (api ??= create());
        const key = `${lineBreaks.join(',')}\n${tex}`;
        if (key !== loadedKey) {
          const seen = readyCount;
          a.renderScore(readScore(at, tex, lineBreaks, a.settings), [0]);
          loadedKey = key;
          await waitReady(seen, mine);
        } else if (!ready) {
          await waitReady(0, mine);
        }
        if (mine !== generation) return false;
        a.metronomeVolume = metronome ? 1 : 0;
        a.countInVolume = countIn ? 1 : 0;
        a.tickPosition = a.score ? startTick(a.score as unknown as AtScore, from) : 0;
        current = null;
        a.play();
        if (!(await waitPlaying(mine))) return false;
        // The engine resumes its context without waiting for it; sound starts once it runs.
        const ctx = audioContext();
        if (ctx && ctx.state !== 'running') {
          await Promise.race([ctx.resume(), new Promise((r) => setTimeout(r, PLAY_REPORT_LIMIT_MS))]);
        }
        active = mine === generation && isPlaying();
        return active;
      } catch (e) {
        // An unreadable score: forget it so the next start imports again.
        loadedKey = null;
        throw e;
      } finally {
        if (mine === generation) {
          starting = false;
          if (!isPlaying()) restAudio();
        }
      }
    },
    stop() {
      const was = active || starting || isPlaying();
      halt();
      if (api && was) api.stop();
      if (api) onStopped();
    },
    playing: () => active,
    state() {
      return {
        playerReady: ready,
        timePositionMs: api ? Math.round(api.timePosition) : 0,
        metronomeVolume: api ? api.metronomeVolume : 0,
        countInVolume: api ? api.countInVolume : 0,
      };
    },
  };
}
