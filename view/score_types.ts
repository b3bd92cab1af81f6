// Geometry shared by the score view's parts, in the drawing surface's coordinates.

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
