// Records passed between the refresh routine and the score view.

/** Where an Entry starts in the engraved score: bar index and beat index in voice 0. */
export interface BeatRef {
  bar: number;
  /** Absent (or null) for a bar-repeat Entry, which writes no beat. */
  beat?: number | null;
}

export interface FingerRecord {
  ref: BeatRef;
  /** The Note's string index, 0 = lowest string. */
  string: number;
  lf?: number;
  rf?: string;
}

export interface ScoreViewInput {
  tex: string;
  lineBreaks: number[];
  beats: BeatRef[];
  fingers: FingerRecord[];
  fingerStack: { above: number; below: number };
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The caret: left edge, top and height, in the surface's coordinates. */
export interface CaretRect {
  x: number;
  y: number;
  h: number;
}

export interface Extent {
  top: number;
  bottom: number;
}
