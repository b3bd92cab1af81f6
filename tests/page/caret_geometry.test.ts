import assert from 'node:assert/strict';
import { test } from 'node:test';
import { beatBox, caretRect, startTick, type Drawn } from '../../view/caret_geometry';
import type { AtBeat, AtBeatBounds, AtMasterBarBounds } from '../../view/engine_model';

// Two bars on one system: bar 0 with beats at x 50 and 90, bar 1 a bar repeat (implicit rest, simile mark).
function drawn(): Drawn {
  const beats: AtBeat[] = [{ absolutePlaybackStart: 0 }, { absolutePlaybackStart: 3360 }];
  const repeatRest: AtBeat = { absolutePlaybackStart: 13440 };
  const mb = (index: number, x: number): AtMasterBarBounds => ({
    index,
    realBounds: { x, y: 20, w: 100, h: 150 },
    visualBounds: { x, y: 25, w: 100, h: 140 },
    lineAlignedBounds: { x, y: 10, w: 100, h: 170 },
    bars: [],
  });
  const mbs = [mb(0, 40), mb(1, 140)];
  const bounds = new Map<AtBeat, AtBeatBounds>();
  beats.forEach((b, i) =>
    bounds.set(b, {
      realBounds: { x: 50 + 40 * i, y: 30, w: 20, h: 100 },
      visualBounds: { x: 52 + 40 * i, y: 30, w: 16, h: 100 },
      barBounds: { realBounds: mbs[0].realBounds, visualBounds: mbs[0].visualBounds, masterBarBounds: mbs[0] },
      notes: null,
      onNotesX: 60 + 40 * i,
    }),
  );
  return {
    score: {
      tracks: [
        {
          staves: [
            {
              bars: [
                { voices: [{ beats }], simileMark: 0 },
                { voices: [{ beats: [repeatRest] }], simileMark: 1 },
              ],
            },
          ],
        },
      ],
      masterBars: [{ start: 0 }, { start: 13440 }],
    },
    lookup: {
      staffSystems: [{}],
      findMasterBarByIndex: (i) => mbs[i] ?? null,
      findBeat: (b) => bounds.get(b) ?? null,
      findBeats: (b) => (bounds.has(b) ? [bounds.get(b)!] : null),
    },
  };
}

test('beat boxes span the beat and the whole system band', () => {
  const d = drawn();
  assert.deepEqual(beatBox(d, { bar: 0, beat: 1 }), { x: 90, w: 20, y: 10, h: 170 });
  assert.deepEqual(beatBox(d, { bar: 1 }), { x: 146, w: 88, y: 10, h: 170 });
  assert.equal(beatBox(d, { bar: 0, beat: 5 }), null);
});

test('caret positions', () => {
  const d = drawn();
  const refs = [
    { bar: 0, beat: 0 },
    { bar: 0, beat: 1 },
  ];
  assert.deepEqual(caretRect(d, [], 0), { x: 48, y: 10, h: 170 });
  assert.deepEqual(caretRect(d, refs, 1), { x: 88, y: 10, h: 170 });
  // At the end after a bar-repeat bar: 4 inside its right edge.
  assert.deepEqual(caretRect(d, [...refs, { bar: 1 }], 3), { x: 236, y: 10, h: 170 });
  // At the end after an ordinary bar: the right edge of its last beat.
  const plain = drawn();
  plain.score.tracks[0].staves[0].bars.pop();
  assert.deepEqual(caretRect(plain, refs, 2), { x: 110, y: 10, h: 170 });
});

test('play starts at the beat, the bar of a bar repeat, or 0', () => {
  const d = drawn();
  const refs = [{ bar: 0, beat: 0 }, { bar: 0, beat: 1 }, { bar: 1 }];
  assert.deepEqual(
    [0, 1, 2, 3].map((i) => startTick(d.score, refs[i])),
    [0, 3360, 13440, 0],
  );
  assert.equal(startTick(d.score, null), 0);
});
