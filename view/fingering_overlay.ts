// Draws the fingering labels into the engine's drawn blocks after every render.
import { engineBeat, type Drawn } from './caret_geometry';
import type { AtBeatBounds } from './engine_model';
import {
  dropJoiners,
  nearbyInk,
  placeLabels,
  type BeatGroupLayout,
  type InkBox,
  type StaffLines,
} from './fingering_layout';
import type { FingerRecord } from '../base/records';

const INK = 'text,path,rect,line,polyline,polygon,circle,ellipse';

interface Block {
  el: HTMLElement;
  left: number;
  top: number;
  bottom: number;
  lines: StaffLines | null;
  groups: { records: FingerRecord[]; bounds: AtBeatBounds }[];
}

/** Ink boxes of a block's drawing, relative to the block. */
function inkBoxes(block: HTMLElement): InkBox[] {
  const origin = block.getBoundingClientRect();
  const boxes: InkBox[] = [];
  for (const el of block.querySelectorAll<SVGGraphicsElement>(INK)) {
    if (el.closest('.qb-finger')) continue;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 && r.height <= 0) continue;
    let top = r.top - origin.top,
      bottom = r.bottom - origin.top;
    // Music-font glyphs have tall line boxes; keep only the ink around the baseline.
    if (el instanceof SVGTextElement && el.closest('.at') && (el.textContent ?? '').length > 0) {
      const ctm = el.getScreenCTM();
      if (ctm) {
        const p = new DOMPoint(el.getStartPositionOfChar(0).x, el.getStartPositionOfChar(0).y).matrixTransform(ctm);
        const size = parseFloat(getComputedStyle(el).fontSize) || 0;
        const base = p.y - origin.top;
        top = base - 0.3 * size;
        bottom = base + 0.3 * size;
      }
    }
    boxes.push({ left: r.left - origin.left, right: r.right - origin.left, top, bottom });
  }
  return boxes;
}

export function drawFingering(surface: HTMLElement, d: Drawn, fingers: FingerRecord[]): void {
  // 1. Clear old labels; collect the drawn blocks.
  surface.querySelectorAll('.qb-finger').forEach((el) => el.remove());
  if (fingers.length === 0) return;
  const origin = surface.getBoundingClientRect();
  const blocks: Block[] = [];
  for (const child of Array.from(surface.children)) {
    // Blocks a run does not show (see score_run.ts) are hidden, not removed.
    if (!(child instanceof HTMLElement) || child.style.display === 'none' || !child.querySelector('svg')) continue;
    const r = child.getBoundingClientRect();
    blocks.push({
      el: child,
      left: r.left - origin.left,
      top: r.top - origin.top,
      bottom: r.bottom - origin.top,
      lines: null,
      groups: [],
    });
  }

  // 2. Group the records by beat; find each group's tab-staff bounds and its block.
  const byBeat = new Map<string, FingerRecord[]>();
  for (const f of fingers) {
    const k = `${f.ref.bar}:${f.ref.beat ?? ''}`;
    const list = byBeat.get(k);
    if (list) list.push(f);
    else byBeat.set(k, [f]);
  }
  for (const records of byBeat.values()) {
    const beat = engineBeat(d, records[0].ref);
    const all = beat ? d.lookup.findBeats(beat) : null;
    if (!all || all.length === 0) continue;
    const low = all.reduce((a, b) => (b.realBounds.y > a.realBounds.y ? b : a));
    const tab = low.barBounds.visualBounds;
    const mid = tab.y + tab.h / 2;
    const block = blocks.find((b) => mid >= b.top && mid <= b.bottom);
    if (!block) continue;
    // 3. The first group of a block fixes the staff lines.
    if (!block.lines) {
      const notation = low.barBounds.masterBarBounds.bars[0]?.visualBounds ?? tab;
      block.lines = {
        notationBottom: notation.y + notation.h - block.top,
        tabTop: tab.y - block.top,
        tabBottom: tab.y + tab.h - block.top,
      };
    }
    block.groups.push({ records, bounds: low });
  }

  for (const block of blocks) {
    if (!block.lines || block.groups.length === 0) continue;
    const lines = block.lines;
    // 4. Ink of the block, without the joiners between the staves.
    const ink = dropJoiners(inkBoxes(block.el), lines);
    // 5. Marks per group, highest string first, with their nearby ink.
    const layouts: BeatGroupLayout[] = block.groups.map(({ records, bounds }) => {
      const xOf = (f: FingerRecord): number => {
        const note = bounds.notes?.find((n) => n.note.string === f.string + 1);
        const x = note ? note.noteHeadBounds.x + note.noteHeadBounds.w / 2 : bounds.onNotesX;
        return x - block.left;
      };
      const high = [...records].sort((a, b) => b.string - a.string);
      const lf = high
        .filter((f) => f.lf !== undefined && f.lf !== null)
        .map((f) => ({ x: xOf(f), text: String(f.lf) }));
      const rf = high
        .filter((f) => f.rf !== undefined && f.rf !== null && f.rf !== '')
        .map((f) => ({ x: xOf(f), text: String(f.rf) }));
      const xs = [...lf, ...rf].map((m) => m.x);
      return { lf, rf, near: nearbyInk(ink, xs) };
    });
    // 6–8. Baselines and labels.
    for (const label of placeLabels(layouts, lines)) {
      const el = document.createElement('div');
      el.className = `qb-finger ${label.hand}`;
      el.textContent = label.text;
      el.style.left = `${label.x}px`;
      el.style.top = `${label.top}px`;
      block.el.append(el);
    }
  }
}
