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
  /** The Editor's document revision this input was made from: equal revisions draw the same. */
  revision: number;
  /** The whole score text (the player and the Guitar Pro export read it). */
  tex: string;
  /** The lines of `tex` before the first bar: tempo, track, instrument, tuning, capo, staves. */
  head: string;
  /** Each bar's text exactly as it stands in `tex` (there joined by " | "). */
  bars: string[];
  /**
   * Each bar written to stand in front of a separately drawn run of bars: its time signature,
   * key signature, clef and tempo stated outright, then the rest of its text.
   */
  contexts: string[];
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
