import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EMPTY_STATUS } from '../../base/records';
import type { EditorStatus } from '../../base/records';
import { statusChips, stripPosition } from '../../ui/status_strip';

const chips = (s: Partial<EditorStatus>) => statusChips({ ...EMPTY_STATUS, ...s }).map((c) => `${c.kind}:${c.text}`);

test('chips follow the status in their fixed order', () => {
  const cases: [Partial<EditorStatus>, string[]][] = [
    [{}, ['duration:quarter', 'quiet:overwrite']],
    [
      { duration: 8, triplet: true, upperOctave: true },
      ['duration:8th triplet', 'upper:upper octave', 'quiet:overwrite'],
    ],
    [{ duration: 16, tuplet: 5 }, ['duration:16th quintuplet', 'quiet:overwrite']],
    [{ duration: 32, tuplet: 7, insertMode: true }, ['duration:32nd septuplet', 'insert:insert']],
    [
      { duration: 1, palmMute: true, letRing: true, metronome: true, countIn: true },
      ['duration:whole', 'mode:P.M.', 'mode:let ring', 'quiet:overwrite', 'mode:metronome', 'mode:count-in'],
    ],
    [
      { duration: 2, stackPending: true, selection: [2, 5] },
      ['duration:half', 'quiet:overwrite', 'field:+ stack next note', 'mode:3 selected'],
    ],
    [
      { pendingSection: 'Verse 1' },
      ['duration:quarter', 'quiet:overwrite', 'field:section "Verse 1" starts at next note'],
    ],
  ];
  for (const [s, want] of cases) assert.deepEqual(chips(s), want, JSON.stringify(s));
});

test('field chips name the field and show its text or an ellipsis', () => {
  const cases: [string, string, string][] = [
    ['chord', '', 'chord: …'],
    ['chord', '3x2', 'chord: 3x2'],
    ['fingering', '2i', 'fingering: 2i'],
    ['modifier', '', 'string modifier: …'],
    ['count', '2', 'repeat ×2'],
    ['count', '12', 'repeat ×12'],
  ];
  for (const [kind, text, want] of cases) {
    assert.equal(statusChips({ ...EMPTY_STATUS, field: { kind, text } }).at(-1)?.text, want);
  }
});

test('the strip stays inside the score area and above the caret', () => {
  // caret x, caret y, visible width, strip width → left, top
  const cases: [number, number, number, number, number, number][] = [
    [100, 200, 1000, 300, 96, 170],
    [990, 200, 1000, 300, 692, 170],
    [5, 10, 1000, 300, 8, 4],
    [500, 50, 200, 400, 8, 20],
  ];
  for (const [x, y, W, w, left, top] of cases) {
    assert.deepEqual(stripPosition({ x, y, h: 100 }, W, w), { left, top });
  }
});
