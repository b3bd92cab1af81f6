// The status strip: chips telling what the keyboard will do next, placed beside the caret.
import type { EditorStatus } from '../base/records';
import type { CaretRect } from '../view/score_types';

export type ChipKind = 'duration' | 'upper' | 'mode' | 'insert' | 'quiet' | 'field' | 'hazard';

export interface Chip {
  text: string;
  kind: ChipKind;
}

const LENGTH_NAMES: Record<number, string> = { 1: 'whole', 2: 'half', 4: 'quarter', 8: '8th', 16: '16th', 32: '32nd' };
const TUPLET_NAMES: Record<number, string> = { 5: ' quintuplet', 6: ' sextuplet', 7: ' septuplet' };
const FIELD_NAMES: Record<string, string> = {
  chord: 'chord',
  fingering: 'fingering',
  count: 'repeat ×',
  modifier: 'string modifier',
};

export function fieldChipText(kind: string, text: string): string {
  const name = FIELD_NAMES[kind] ?? kind;
  if (kind === 'count') return name + text;
  return `${name}: ${text === '' ? '…' : text}`;
}

/** `warnings`: lasting troubles (copies failing), shown first until they are over. */
export function statusChips(s: EditorStatus, warnings: readonly string[] = []): Chip[] {
  const chips: Chip[] = warnings.map((text) => ({ text, kind: 'hazard' }));
  let length = LENGTH_NAMES[s.duration] ?? String(s.duration);
  if (s.triplet) length += ' triplet';
  else if (s.tuplet !== null && s.tuplet !== undefined) length += TUPLET_NAMES[s.tuplet] ?? '';
  chips.push({ text: length, kind: 'duration' });
  if (s.upperOctave) chips.push({ text: 'upper octave', kind: 'upper' });
  if (s.palmMute) chips.push({ text: 'P.M.', kind: 'mode' });
  if (s.letRing) chips.push({ text: 'let ring', kind: 'mode' });
  chips.push(s.insertMode ? { text: 'insert', kind: 'insert' } : { text: 'overwrite', kind: 'quiet' });
  if (s.metronome) chips.push({ text: 'metronome', kind: 'mode' });
  if (s.countIn) chips.push({ text: 'count-in', kind: 'mode' });
  if (s.stackPending) chips.push({ text: '+ stack next note', kind: 'field' });
  if (s.field) chips.push({ text: fieldChipText(s.field.kind, s.field.text), kind: 'field' });
  if (s.pendingSection !== null && s.pendingSection !== undefined) {
    chips.push({ text: `section "${s.pendingSection}" starts at next note`, kind: 'field' });
  }
  if (s.selection) chips.push({ text: `${s.selection[1] - s.selection[0]} selected`, kind: 'mode' });
  return chips;
}

export function renderStatus(strip: HTMLElement, s: EditorStatus, warnings: readonly string[] = []): void {
  strip.replaceChildren(
    ...statusChips(s, warnings).map((c) => {
      const span = document.createElement('span');
      span.className = `chip ${c.kind}`;
      span.textContent = c.text;
      return span;
    }),
  );
}

/** Left and top of the strip for a caret at (x, y); W is the score's visible width, w the strip's. */
export function stripPosition(caret: CaretRect, W: number, w: number): { left: number; top: number } {
  return { left: Math.max(8, Math.min(caret.x - 4, W - w - 8)), top: Math.max(4, caret.y - 30) };
}

export function placeStrip(strip: HTMLElement, scoreEl: HTMLElement, caret: CaretRect | null): void {
  if (!caret) {
    strip.hidden = true;
    return;
  }
  strip.hidden = false;
  const p = stripPosition(caret, scoreEl.clientWidth, strip.offsetWidth);
  strip.style.left = `${p.left}px`;
  strip.style.top = `${p.top}px`;
}
