// The parts of the notation engine's score and bounds model that the score view reads,
// typed structurally so the geometry can be worked out (and tested) without the engine.
import type { Rect } from './score_types';

export interface AtBeat {
  absolutePlaybackStart: number;
}

export interface AtVoice {
  beats: AtBeat[];
}

export interface AtBar {
  voices: AtVoice[];
  /** 0 when the bar carries no simile (bar-repeat) mark. */
  simileMark: number;
}

export interface AtScore {
  tracks: { staves: { bars: AtBar[] }[] }[];
  masterBars: { start: number }[];
}

export interface AtMasterBarBounds {
  index: number;
  realBounds: Rect;
  visualBounds: Rect;
  lineAlignedBounds?: Rect | null;
  bars: AtBarBounds[];
  staffSystemBounds?: { realBounds: Rect; visualBounds: Rect } | null;
}

export interface AtBarBounds {
  realBounds: Rect;
  visualBounds: Rect;
  masterBarBounds: AtMasterBarBounds;
}

export interface AtNoteBounds {
  note: { string: number };
  noteHeadBounds: Rect;
}

export interface AtBeatBounds {
  realBounds: Rect;
  visualBounds: Rect;
  barBounds: AtBarBounds;
  notes: AtNoteBounds[] | null;
  onNotesX: number;
}

export interface AtBoundsLookup {
  staffSystems: unknown[];
  findMasterBarByIndex(index: number): AtMasterBarBounds | null;
  findBeat(beat: AtBeat): AtBeatBounds | null;
  findBeats(beat: AtBeat): AtBeatBounds[] | null;
}
