// One view of the drawn score over all runs: bars and bounds by the score's own bar
// index, with every rectangle moved from its run's drawing into the surface's coordinates.
import type { Drawn } from './caret_geometry';
import type {
  AtBar,
  AtBarBounds,
  AtBeat,
  AtBeatBounds,
  AtBoundsLookup,
  AtMasterBarBounds,
  AtScore,
} from './engine_model';
import type { Rect } from './score_types';

/** One drawn run: its engine's score and bounds, the bars it shows, and where its drawing sits. */
export interface DrawnRun {
  score: AtScore;
  lookup: AtBoundsLookup;
  start: number;
  end: number;
  /** Added to the run's y coordinates to place them in the surface. */
  dy: number;
  /** The systems the run shows. */
  systems: unknown[];
}

const moved = (r: Rect, dy: number): Rect => ({ x: r.x, y: r.y + dy, w: r.w, h: r.h });

function movedMaster(mb: AtMasterBarBounds, dy: number): AtMasterBarBounds {
  const out: AtMasterBarBounds = {
    index: mb.index,
    realBounds: moved(mb.realBounds, dy),
    visualBounds: moved(mb.visualBounds, dy),
    lineAlignedBounds: mb.lineAlignedBounds ? moved(mb.lineAlignedBounds, dy) : null,
    bars: [],
    staffSystemBounds: mb.staffSystemBounds
      ? {
          realBounds: moved(mb.staffSystemBounds.realBounds, dy),
          visualBounds: moved(mb.staffSystemBounds.visualBounds, dy),
        }
      : null,
  };
  out.bars = mb.bars.map((b) => ({
    realBounds: moved(b.realBounds, dy),
    visualBounds: moved(b.visualBounds, dy),
    masterBarBounds: out,
  }));
  return out;
}

function movedBeat(bb: AtBeatBounds, dy: number): AtBeatBounds {
  const master = movedMaster(bb.barBounds.masterBarBounds, dy);
  const bar: AtBarBounds = {
    realBounds: moved(bb.barBounds.realBounds, dy),
    visualBounds: moved(bb.barBounds.visualBounds, dy),
    masterBarBounds: master,
  };
  return {
    realBounds: moved(bb.realBounds, dy),
    visualBounds: moved(bb.visualBounds, dy),
    barBounds: bar,
    notes: bb.notes ? bb.notes.map((n) => ({ note: n.note, noteHeadBounds: moved(n.noteHeadBounds, dy) })) : null,
    onNotesX: bb.onNotesX,
  };
}

/** The runs, in bar order, seen as one drawing. */
export function joinRuns(runs: DrawnRun[]): Drawn {
  const bars: AtBar[] = [];
  const masterBars: { start: number }[] = [];
  const owner: DrawnRun[] = [];
  for (const run of runs) {
    const own = run.score.tracks[0]?.staves[0]?.bars ?? [];
    for (let i = run.start; i < run.end; i++) {
      bars[i] = own[i];
      masterBars[i] = run.score.masterBars[i];
      owner[i] = run;
    }
  }
  const runOfBeat = (beat: AtBeat): DrawnRun | undefined => {
    const index = (beat as AtBeat & { voice?: { bar?: { index?: number } } }).voice?.bar?.index;
    return index === undefined ? undefined : owner[index];
  };
  const lookup: AtBoundsLookup = {
    staffSystems: runs.flatMap((r) => r.systems),
    findMasterBarByIndex(index) {
      const run = owner[index];
      const mb = run?.lookup.findMasterBarByIndex(index);
      return run && mb ? movedMaster(mb, run.dy) : null;
    },
    findBeat(beat) {
      const run = runOfBeat(beat);
      const bb = run?.lookup.findBeat(beat);
      return run && bb ? movedBeat(bb, run.dy) : null;
    },
    findBeats(beat) {
      const run = runOfBeat(beat);
      const all = run?.lookup.findBeats(beat);
      return run && all ? all.map((bb) => movedBeat(bb, run.dy)) : null;
    },
  };
  return { score: { tracks: [{ staves: [{ bars }] }], masterBars }, lookup };
}
