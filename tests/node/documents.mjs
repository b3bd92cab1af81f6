// Documents for the checks of what the notation engine makes of our score text: hand-picked
// ones and seeded random ones holding everything the editor can make, mixed freely.
// ---- tunings ----
const NOTE = { C: 0, 'C#': 1, D: 2, Eb: 3, E: 4, F: 5, 'F#': 6, G: 7, Ab: 8, A: 9, Bb: 10, B: 11 };
const pitch = (name) => {
  const m = /^([A-G](?:#|b)?)(-?\d)$/.exec(name);
  return NOTE[m[1]] + 12 * (Number(m[2]) + 1);
};
const tuning = (id, name, instrument, family, strings) => ({
  id,
  name,
  instrument,
  family,
  strings: strings.map(([slot, note]) => ({ slot, pitch: pitch(note) })),
});
export const TUNINGS = [
  tuning('bass-eadg', 'Bass EADG', 'bass', 'Bass EADG', [
    ['E', 'E1'],
    ['A', 'A1'],
    ['D', 'D2'],
    ['G', 'G2'],
  ]),
  tuning('bass-beadgc', 'Bass BEADGC', 'bass', 'Bass BEADGC', [
    ['B (low)', 'B0'],
    ['E', 'E1'],
    ['A', 'A1'],
    ['D', 'D2'],
    ['G', 'G2'],
    ['C', 'C3'],
  ]),
  tuning('guitar-standard', 'Guitar standard', 'guitar', 'Guitar 6', [
    ['E', 'E2'],
    ['A', 'A2'],
    ['D', 'D3'],
    ['G', 'G3'],
    ['B', 'B3'],
    ['e', 'E4'],
  ]),
  tuning('guitar-7-b', 'Guitar 7-string (B)', 'guitar', 'Guitar 7 (B)', [
    ['B (low)', 'B1'],
    ['E', 'E2'],
    ['A', 'A2'],
    ['D', 'D3'],
    ['G', 'G3'],
    ['B', 'B3'],
    ['e', 'E4'],
  ]),
  tuning('custom', 'Custom F# B E A D G B E', 'guitar', '8-string', [
    ['low 8th', 'F#1'],
    ['low 7th', 'B1'],
    ['E', 'E2'],
    ['A', 'A2'],
    ['D', 'D3'],
    ['G', 'G3'],
    ['B', 'B3'],
    ['e', 'E4'],
  ]),
  // The preset of its own family that an import must still find by its pitches.
  tuning('bass-eadgc', 'Bass EADGC', 'bass', 'Bass EADGC', [
    ['E', 'E1'],
    ['A', 'A1'],
    ['D', 'D2'],
    ['G', 'G2'],
    ['C', 'C3'],
  ]),
];

// ---- documents ----
export const TECH = [
  'accent',
  'bend',
  'dead',
  'ghost',
  'harmonic',
  'legato',
  'letRing',
  'palmMute',
  'pop',
  'slap',
  'slide',
  'vibrato',
];

export function documentOf({
  tuningIndex = 0,
  entries,
  timeSignature = [4, 4],
  keySignature = 0,
  tempo = 120,
  pickupTicks = 0,
  capo = 0,
  name,
}) {
  const t = TUNINGS[tuningIndex];
  return {
    version: 1,
    timeSignature,
    keySignature,
    tempo,
    pickupTicks,
    tracks: [{ name: name ?? (t.instrument === 'bass' ? 'Bass' : 'Guitar'), tuning: t, capo, entries }],
  };
}
export const note = (string, fret, more = {}) => ({ string, fret, ...more });
export const entry = (notes, duration, more = {}) => ({ notes, duration, ...more });

export const handPicked = {
  'worked example': documentOf({
    tempo: 100,
    keySignature: -1,
    entries: [
      entry([note(0, 3)], 8),
      entry([note(0, 3, { tech: ['palmMute'] })], 8),
      entry([note(1, 1, { respell: true })], 4),
      entry([note(2, 2, { tech: ['bend'], bend: 2 })], 4),
      entry([note(1, 3, { tech: ['slap'], lf: 1, rf: 'i' })], 4),
      entry([], 2, { dotted: true, marks: { repeatStart: true } }),
      entry([note(0, 5), note(2, 7)], 2),
      entry([note(0, 5, { tied: true })], 4, { marks: { repeatEnd: 3 } }),
      entry([note(3, 0)], 8, { triplet: true }),
      entry([note(3, 2, { tech: ['legato'] })], 8, { triplet: true }),
      entry([note(3, 0)], 8, { triplet: true }),
      entry([note(0, 0, { tech: ['dead'] })], 4),
      entry([note(1, 2)], 2, {
        dotted: true,
        marks: { section: { label: 'Exercise 2', newLine: false, timeSignature: [3, 4] } },
      }),
    ],
  }),
  'empty bass': documentOf({ entries: [] }),
  'empty guitar with pickup and capo': documentOf({ tuningIndex: 2, entries: [], pickupTicks: 3360, capo: 3 }),
  'bar repeats': documentOf({
    entries: [
      entry([note(0, 1)], 1),
      entry([], 1, { barRepeat: 1 }),
      entry([note(1, 2)], 2),
      entry([note(1, 4)], 2),
      entry([], 1, { barRepeat: 2 }),
      entry([note(2, 2)], 4),
      entry([], 1, { barRepeat: 1 }),
    ],
  }),
  'tuplets of every size': documentOf({
    tuningIndex: 2,
    entries: [
      ...[0, 1, 2].map((i) => entry([note(i, i)], 8, { triplet: true })),
      ...[0, 1, 2, 3, 4].map((i) => entry([note(i, i)], 16, { tuplet: 5 })),
      ...[0, 1, 2, 3, 4, 5].map((i) => entry([note(i, i)], 16, { tuplet: 6 })),
      ...[0, 1, 2, 3, 4, 5, 6].map((i) => entry([note(i % 6, i)], 16, { tuplet: 7 })),
      entry([note(0, 0)], 4, { triplet: true, dotted: true }),
      entry([note(0, 0)], 2, { triplet: true }),
    ],
  }),
  'sections, changes, endings, pickup': documentOf({
    pickupTicks: 1680,
    keySignature: 3,
    tempo: 90,
    entries: [
      entry([note(0, 5)], 8),
      entry([note(0, 7)], 1, {
        marks: { section: { label: 'Intro "A" \\ B', newLine: false, tempo: 95 }, repeatStart: true },
      }),
      entry([note(1, 7)], 1, { marks: { ending: 'first', repeatEnd: 4 } }),
      entry([note(1, 9)], 1, { marks: { ending: 'last' } }),
      entry([note(2, 2)], 4, { marks: { change: { timeSignature: [7, 8], keySignature: -4 } } }),
      entry([note(2, 4)], 1, { dotted: true }),
      entry([note(3, 1)], 4, {
        marks: { section: { label: 'Verse', newLine: true, timeSignature: [12, 8], keySignature: 7, tempo: 200 } },
      }),
      entry([note(3, 3)], 1, { dotted: true, marks: { repeatEnd: 2 } }),
      entry([note(3, 3)], 4, {
        marks: { section: { label: 'Out', newLine: false, timeSignature: [5, 4], keySignature: -7 }, ending: 'first' },
      }),
      entry([], 32, { dotted: true }),
    ],
  }),
  'every technique, fingers and chords': documentOf({
    tuningIndex: 1,
    capo: 2,
    entries: [
      ...TECH.map((t, i) => entry([note(i % 6, i + 1, { tech: [t], lf: 1 + (i % 4), rf: 'pimac'[i % 5] })], 8)),
      entry(
        [
          note(0, 1, { tech: ['bend', 'vibrato'], bend: 8 }),
          note(2, 3, { tech: ['harmonic', 'letRing'] }),
          note(5, 12, { tech: ['accent', 'pop', 'slap'], respell: true }),
        ],
        1,
        { dotted: true },
      ),
      entry([note(0, 1, { tied: true, tech: ['dead'] }), note(2, 3, { tied: true })], 2),
      entry([note(4, 24, { tech: ['ghost', 'legato', 'palmMute', 'slide'] })], 32),
    ],
  }),
  'odd lengths at barlines': documentOf({
    entries: [
      entry([note(0, 1)], 32, { dotted: true }),
      entry([note(0, 2)], 1),
      entry([note(0, 1)], 8, { triplet: true }),
      entry([note(0, 1)], 8, { triplet: true }),
      entry([note(0, 3)], 1),
      entry([note(0, 1)], 2, { dotted: true }),
      entry([note(0, 1)], 8, { dotted: true }),
      entry([note(0, 1)], 32),
      entry([note(0, 1)], 32, { dotted: true }),
      entry([note(1, 1)], 4),
    ],
  }),
  'eight strings, custom tuning': documentOf({
    tuningIndex: 4,
    name: 'Lead',
    entries: [
      entry(
        [0, 1, 2, 3, 4, 5, 6, 7].map((s) => note(s, s)),
        1,
        { dotted: true },
      ),
      entry([note(7, 0)], 16),
    ],
  }),
};

// Seeded random documents: everything the editor can make, mixed freely.
export function randomDocument(seed) {
  let state = seed >>> 0;
  const rand = (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
  const tuningIndex = rand(TUNINGS.length);
  const strings = TUNINGS[tuningIndex].strings.length;
  const ts = [
    [4, 4],
    [3, 4],
    [6, 8],
    [7, 8],
    [5, 4],
    [2, 2],
    [12, 8],
  ][rand(7)];
  const entries = [];
  const count = 40 + rand(160);
  for (let i = 0; i < count; i++) {
    const e = { notes: [], duration: [1, 2, 4, 8, 16, 32][rand(6)] };
    if (rand(5) === 0) e.dotted = true;
    const group = rand(12);
    if (group === 0) e.triplet = true;
    else if (group === 1) e.tuplet = [5, 6, 7][rand(3)];
    if (rand(30) === 0) {
      entries.push({ notes: [], duration: 1, barRepeat: 1 + rand(2) });
      continue;
    }
    if (rand(6) !== 0) {
      const used = new Set();
      for (let k = 1 + (rand(4) === 0 ? rand(3) : 0); k > 0; k--) used.add(rand(strings));
      for (const s of [...used].sort((a, b) => a - b)) {
        const n = { string: s, fret: rand(25) };
        const tech = TECH.filter(() => rand(10) === 0);
        if (tech.length) n.tech = tech;
        if (tech.includes('bend') && rand(2)) n.bend = [1, 2, 6, 8][rand(4)];
        if (rand(8) === 0) n.respell = true;
        if (rand(6) === 0) n.lf = 1 + rand(4);
        if (rand(6) === 0) n.rf = 'pimac'[rand(5)];
        if (rand(10) === 0) n.tied = true;
        e.notes.push(n);
      }
    }
    const marks = {};
    if (rand(25) === 0) {
      marks.section = { label: `Part ${i}`, newLine: rand(2) === 1 };
      if (rand(2))
        marks.section.timeSignature = [
          [4, 4],
          [3, 4],
          [7, 8],
          [9, 16],
        ][rand(4)];
      if (rand(2)) marks.section.keySignature = rand(15) - 7;
      if (rand(2)) marks.section.tempo = 40 + rand(200);
    }
    if (rand(25) === 0) marks.change = { tempo: 60 + rand(100), keySignature: rand(15) - 7 };
    if (rand(15) === 0) marks.repeatStart = true;
    if (rand(15) === 0) marks.repeatEnd = 2 + rand(4);
    if (rand(20) === 0) marks.ending = rand(2) ? 'first' : 'last';
    if (Object.keys(marks).length) e.marks = marks;
    entries.push(e);
  }
  return documentOf({
    tuningIndex,
    entries,
    timeSignature: ts,
    keySignature: rand(15) - 7,
    tempo: 30 + rand(300),
    pickupTicks: rand(3) === 0 ? 840 * (1 + rand(3)) : 0,
    capo: rand(3) === 0 ? rand(12) : 0,
  });
}
