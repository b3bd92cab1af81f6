// The drawn bounds of the first entry's beat, its bar, master bar and system, as rounded
// top and bottom pairs: the diagnostics show where the engine put the first notes.
import { engineBeat, type Drawn } from './caret_geometry';
import type { AtBeatBounds } from './engine_model';
import type { ScoreViewInput } from '../base/records';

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

function pair(top: number, h: number): Pair {
  return [Math.round(top), Math.round(top + h)];
}

export function firstBeatBounds(d: Drawn | null, beats: ScoreViewInput['beats']): FirstBeatBounds | null {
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
