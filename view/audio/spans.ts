// Sorted, disjoint [from, to) spans: the parts of a song received, decoded or heard.

export type Span = [number, number];

/** `spans` with [from, to) added, touching spans merged (a new list). */
export function addSpan(spans: readonly Span[], from: number, to: number): Span[] {
  if (!(to > from)) return spans.slice();
  const out: Span[] = [];
  let a = from;
  let b = to;
  let placed = false;
  for (const [s, e] of spans) {
    if (e < a) out.push([s, e]);
    else if (s > b) {
      if (!placed) out.push([a, b]);
      placed = true;
      out.push([s, e]);
    } else {
      a = Math.min(a, s);
      b = Math.max(b, e);
    }
  }
  if (!placed) out.push([a, b]);
  return out;
}

/**
 * The gap in `spans` from `from` on: its first position at or after `from` that no span
 * holds, and where the next span after that begins (Infinity when none does).
 */
export function gapFrom(spans: readonly Span[], from: number): [number, number] {
  let at = from;
  for (const [s, e] of spans) {
    if (s <= at && at < e) at = e;
    else if (s > at) return [at, s];
  }
  return [at, Infinity];
}

/** Whether [from, to] lies inside one span. */
export function covers(spans: readonly Span[], from: number, to: number): boolean {
  return spans.some(([s, e]) => s <= from && to <= e);
}
