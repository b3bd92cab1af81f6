// Where the fingering rows go inside one drawn block of the score: the left-hand
// numbers sit in one row just above the tab (lifted clear of whatever is drawn there),
// the right-hand letters in one row below the tab and anything hanging under it.
// All positions are relative to the block; y grows downwards.

export const ROW = 10;

export interface InkBox {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

export interface StaffLines {
  /** Bottom of the notation staff's bar box. */
  notationBottom: number;
  tabTop: number;
  tabBottom: number;
}

export interface BeatGroupLayout {
  /** Left-hand marks (highest string first), each with its x. */
  lf: { x: number; text: string }[];
  rf: { x: number; text: string }[];
  /** Ink near the group's marks. */
  near: InkBox[];
}

export interface Label {
  x: number;
  top: number;
  text: string;
  hand: 'lf' | 'rf';
}

/** Drops boxes that reach from the notation staff down into the tab (barlines, brackets). */
export function dropJoiners(boxes: InkBox[], s: StaffLines): InkBox[] {
  return boxes.filter((b) => !(b.top <= s.notationBottom + 1 && b.bottom >= s.tabTop - 1));
}

/** Ink boxes overlapping the span from 8 left of the leftmost mark to 8 right of the rightmost. */
export function nearbyInk(boxes: InkBox[], xs: number[]): InkBox[] {
  if (xs.length === 0) return [];
  const lo = Math.min(...xs) - 8,
    hi = Math.max(...xs) + 8;
  return boxes.filter((b) => b.right > lo && b.left < hi);
}

export function leftBaseline(groups: BeatGroupLayout[], s: StaffLines): number {
  const fallback = s.tabTop - 2;
  const candidates = new Set<number>([fallback]);
  for (const g of groups) for (const b of g.near) candidates.add(b.top - 2);
  const ordered = [...candidates].filter((c) => c > s.notationBottom && c <= fallback).sort((a, b) => b - a);
  for (const c of ordered) {
    const fits = groups.every((g) => {
      const L = g.lf.length;
      if (L === 0) return true;
      return g.near.every((b) => b.bottom <= c - L * ROW || b.top >= c);
    });
    if (fits) return c;
  }
  return fallback;
}

export function rightBaseline(groups: BeatGroupLayout[], s: StaffLines): number {
  let deepest = s.tabBottom;
  for (const g of groups) {
    if (g.rf.length === 0) continue;
    for (const b of g.near) {
      if (b.bottom > s.tabBottom && b.top > s.tabTop - 1) deepest = Math.max(deepest, b.bottom);
    }
  }
  return deepest + 2;
}

/** The labels of one block. */
export function placeLabels(groups: BeatGroupLayout[], s: StaffLines): Label[] {
  const labels: Label[] = [];
  const lb = leftBaseline(groups, s);
  const rb = rightBaseline(groups, s);
  for (const g of groups) {
    const L = g.lf.length;
    g.lf.forEach((m, k) => labels.push({ x: m.x, top: lb - (L - k) * ROW, text: m.text, hand: 'lf' }));
    g.rf.forEach((m, k) => labels.push({ x: m.x, top: rb + k * ROW, text: m.text, hand: 'rf' }));
  }
  return labels;
}

/** Room the rows need: tab staff top padding and extra system bottom padding. */
export function fingerPadding(stack: { above: number; below: number }): { top: number; bottom: number } {
  return {
    top: stack.above !== 0 ? (stack.above * ROW + 6) / 2 : 0,
    bottom: stack.below !== 0 ? stack.below * ROW + 6 : 0,
  };
}
