// Beat boxes and the caret rectangle, worked out from the engine's drawn bounds.
import type { AtBar, AtBeat, AtBoundsLookup, AtMasterBarBounds, AtScore } from './engine_model';
import type { BeatRef } from '../base/records';
import type { CaretRect, Extent, Rect } from './score_types';

export interface Drawn {
  score: AtScore;
  lookup: AtBoundsLookup;
}

/** A box over a beat horizontally and over its whole system band vertically. */
export interface BeatBox {
  x: number;
  w: number;
  y: number;
  h: number;
}

function staffBars(score: AtScore): AtBar[] {
  return score.tracks[0]?.staves[0]?.bars ?? [];
}

function scoreBeat(score: AtScore, ref: BeatRef): AtBeat | null {
  if (ref.beat === undefined || ref.beat === null) return null;
  return staffBars(score)[ref.bar]?.voices[0]?.beats[ref.beat] ?? null;
}

export function engineBeat(d: Drawn, ref: BeatRef): AtBeat | null {
  return scoreBeat(d.score, ref);
}

/** The vertical band of a master bar: it covers both staves of its system. */
export function band(mb: AtMasterBarBounds): Extent {
  const r: Rect = mb.lineAlignedBounds ?? mb.realBounds;
  return { top: r.y, bottom: r.y + r.h };
}

export function beatBox(d: Drawn, ref: BeatRef): BeatBox | null {
  if (ref.beat === undefined || ref.beat === null) {
    const mb = d.lookup.findMasterBarByIndex(ref.bar);
    if (!mb) return null;
    const b = band(mb);
    return { x: mb.realBounds.x + 6, w: mb.realBounds.w - 12, y: b.top, h: b.bottom - b.top };
  }
  const beat = engineBeat(d, ref);
  if (!beat) return null;
  const bb = d.lookup.findBeat(beat);
  if (!bb) return null;
  const b = band(bb.barBounds.masterBarBounds);
  return { x: bb.realBounds.x, w: bb.realBounds.w, y: b.top, h: b.bottom - b.top };
}

export function caretRect(d: Drawn, beats: BeatRef[], cursor: number): CaretRect | null {
  if (beats.length === 0) {
    const mb = d.lookup.findMasterBarByIndex(0);
    if (!mb) return null;
    const b = band(mb);
    return { x: mb.realBounds.x + 8, y: b.top, h: b.bottom - b.top };
  }
  if (cursor < beats.length) {
    const box = beatBox(d, beats[Math.max(0, cursor)]);
    return box ? { x: box.x - 2, y: box.y, h: box.h } : null;
  }
  const bars = staffBars(d.score);
  const last = bars.length - 1;
  if (last < 0) return null;
  const bar = bars[last];
  const voiceBeats = bar.voices[0]?.beats ?? [];
  if (bar.simileMark !== 0 || voiceBeats.length === 0) {
    const mb = d.lookup.findMasterBarByIndex(last);
    if (!mb) return null;
    const b = band(mb);
    return { x: mb.realBounds.x + mb.realBounds.w - 4, y: b.top, h: b.bottom - b.top };
  }
  const bb = d.lookup.findBeat(voiceBeats[voiceBeats.length - 1]);
  if (!bb) return null;
  const b = band(bb.barBounds.masterBarBounds);
  return { x: bb.realBounds.x + bb.realBounds.w, y: b.top, h: b.bottom - b.top };
}

/** The tick where playback from a BeatRef starts: its beat, else its bar (a bar repeat); 0 without one. */
export function startTick(score: AtScore, ref: BeatRef | null | undefined): number {
  if (!ref) return 0;
  const beat = scoreBeat(score, ref);
  if (beat) return beat.absolutePlaybackStart;
  return score.masterBars[ref.bar]?.start ?? 0;
}
