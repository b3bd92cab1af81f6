// The tab player as the score view uses it: a start waits until what the view shows is
// drawn, plays the content last shown from the entry asked for, has the bars ahead of its
// cursor drawn as it goes, and finds the bars, beats and note drawings it marks in the runs.
import type * as AlphaTab from '@coderline/alphatab';
import { engineBeat, type Drawn } from './caret_geometry';
import type { ScoreViewInput } from '../base/records';
import type { Run } from './score_run';
import { createTabPlayer, type TabPlayer } from './tab_player';

export interface ViewPlayer {
  /** Pauses when playing, else starts from entry `fromEntry`; answers whether it now plays. */
  toggle(fromEntry: number, metronome: boolean, countIn: boolean): Promise<boolean>;
  stop(): void;
  playing(): boolean;
  state(): ReturnType<TabPlayer['state']>;
}

export interface ViewPlayerOptions {
  at: typeof AlphaTab;
  base: string;
  fontDirectory: string;
  scoreEl: HTMLElement;
  cursorLayer: HTMLElement;
  /** The drawn runs as one lookup. */
  joined(): Drawn | null;
  runAt(bar: number): Run | undefined;
  content(): ScoreViewInput | null;
  beats(): ScoreViewInput['beats'];
  settled(): Promise<void>;
  /** Has the runs of `bars` drawn, in view or not, while the tab plays. */
  drawBars(bars: number[]): void;
}

/** Bars ahead of the playback cursor kept drawn: a run's worth, drawn well before it is reached. */
const AHEAD_BARS = 8;

export function createViewPlayer(options: ViewPlayerOptions): ViewPlayer {
  const { at, base, fontDirectory, scoreEl, cursorLayer } = options;
  const player = createTabPlayer({
    at,
    base,
    fontDirectory,
    scoreEl,
    cursorLayer,
    locate(bar, beat) {
      const d = options.joined();
      const mb = d?.lookup.findMasterBarByIndex(bar);
      if (!d || !mb) return null;
      const b = beat === null ? null : engineBeat(d, { bar, beat });
      const bb = b ? d.lookup.findBeat(b) : null;
      return { bar: mb.realBounds, beat: bb ? bb.realBounds : null };
    },
    highlight(bar, beat, on) {
      // The engine marks each beat's drawing with its beat's id.
      const run = options.runAt(bar);
      // A stale run's drawing is of other bars.
      if (run?.stale) return;
      const b = run?.api?.score?.tracks[0]?.staves[0]?.bars[bar]?.voices[0]?.beats[beat];
      if (!run || !b) return;
      for (const el of Array.from(run.host.getElementsByClassName(`b${b.id}`))) el.classList.toggle('at-highlight', on);
    },
    nearing(bar) {
      options.drawBars([bar, bar + AHEAD_BARS]);
    },
  });

  return {
    async toggle(fromEntry, metronome, countIn) {
      // A press while the tab plays pauses it at once; a start waits for the drawing.
      if (!player.playing()) await options.settled();
      const src = options.content();
      return player.toggle(
        src ? src.tex : '',
        src ? src.lineBreaks : [],
        options.beats()[fromEntry] ?? null,
        metronome,
        countIn,
      );
    },
    stop: () => player.stop(),
    playing: () => player.playing(),
    state: () => player.state(),
  };
}
