// What the note lane shows: a short loop whole, else a stretch around the playhead
// that narrows with the speed; and the names it writes on the notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { laneWindow } from '../../view/audio/note_lane';
import { pitchName } from '../../view/audio/heard_notes';
import type { AudioState } from '../../base/records';

const song = (speed: number, loopStart?: number, loopEnd?: number): AudioState =>
  ({ path: '/s.wav', duration: 200, speed, loopStart, loopEnd }) as AudioState;

test('the lane follows the loop and the speed', () => {
  const cases: [string, AudioState, number, [number, number]][] = [
    ['around the playhead at full speed', song(100), 30, [28, 34]],
    ['half as wide at half speed', song(50), 30, [29, 32]],
    ['a short loop whole, wherever the playhead is', song(100, 10, 14), 90, [9.8, 14.2]],
    ['a loop of one end only is no loop', song(100, 10), 30, [28, 34]],
    ['a long loop: around the playhead', song(100, 10, 40), 30, [28, 34]],
  ];
  for (const [name, state, position, expected] of cases) {
    const [from, to] = laneWindow(state, position);
    assert.ok(Math.abs(from - expected[0]) < 1e-9 && Math.abs(to - expected[1]) < 1e-9, `${name}: ${from}–${to}`);
  }
});

test('note names are the engine’s', () => {
  assert.deepEqual([23, 28, 37, 46, 60, 88].map(pitchName), ['B0', 'E1', 'C#2', 'Bb2', 'C4', 'E6']);
});
