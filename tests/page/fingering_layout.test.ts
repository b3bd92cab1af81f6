import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  dropJoiners,
  fingerPadding,
  leftBaseline,
  nearbyInk,
  placeLabels,
  rightBaseline,
  type InkBox,
  type StaffLines,
} from '../../view/fingering_layout';

const lines: StaffLines = { notationBottom: 100, tabTop: 140, tabBottom: 200 };
const box = (left: number, right: number, top: number, bottom: number): InkBox => ({ left, right, top, bottom });

test('padding for the fingering rows', () => {
  assert.deepEqual(fingerPadding({ above: 0, below: 0 }), { top: 0, bottom: 0 });
  assert.deepEqual(fingerPadding({ above: 1, below: 0 }), { top: 8, bottom: 0 });
  assert.deepEqual(fingerPadding({ above: 0, below: 1 }), { top: 0, bottom: 16 });
  assert.deepEqual(fingerPadding({ above: 3, below: 2 }), { top: 18, bottom: 26 });
});

test('joiners between the staves are dropped, other ink kept', () => {
  const barline = box(0, 1, 60, 200);
  const stem = box(10, 11, 80, 120);
  assert.deepEqual(dropJoiners([barline, stem], lines), [stem]);
});

test('nearby ink lies within 8 of the marks', () => {
  const ink = [box(0, 5, 0, 1), box(12, 14, 0, 1), box(50, 60, 0, 1), box(69, 70, 0, 1)];
  assert.deepEqual(nearbyInk(ink, [20, 40]), [ink[1]]);
  assert.deepEqual(nearbyInk(ink, []), []);
});

test('left-hand row sits on the tab unless ink is in the way', () => {
  const free = [{ lf: [{ x: 10, text: '2' }], rf: [], near: [] }];
  assert.equal(leftBaseline(free, lines), 138);
  // A slur hanging down to 132 above the tab pushes one row above it.
  const slur = box(0, 30, 126, 132);
  const blocked = [{ lf: [{ x: 10, text: '2' }], rf: [], near: [slur] }];
  assert.equal(leftBaseline(blocked, lines), 124);
  // No room at all between the staves: fall back to the tab's top.
  const wall = box(0, 30, 101, 139);
  assert.equal(leftBaseline([{ lf: [{ x: 10, text: '1' }], rf: [], near: [wall] }], lines), 138);
});

test('right-hand row goes below the tab and what hangs under it', () => {
  const tail = box(0, 10, 150, 215);
  const above = box(0, 10, 90, 230); // starts above the tab: not counted
  assert.equal(rightBaseline([{ lf: [], rf: [{ x: 5, text: 'i' }], near: [tail, above] }], lines), 217);
  assert.equal(rightBaseline([{ lf: [{ x: 5, text: '1' }], rf: [], near: [tail] }], lines), 202);
});

test('labels stack with the highest string outermost above and innermost below', () => {
  const labels = placeLabels(
    [
      {
        lf: [
          { x: 10, text: '4' },
          { x: 10, text: '1' },
        ],
        rf: [
          { x: 10, text: 'm' },
          { x: 10, text: 'p' },
        ],
        near: [],
      },
    ],
    lines,
  );
  assert.deepEqual(
    labels.map((l) => [l.hand, l.text, l.top]),
    [
      ['lf', '4', 118],
      ['lf', '1', 128],
      ['rf', 'm', 202],
      ['rf', 'p', 212],
    ],
  );
});
