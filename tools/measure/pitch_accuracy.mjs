// How well the pitch tracker hears known lines, beside aubio's `aubionotes` on the
// same files in the same run, and how fast and how big it is on a 4-minute song.
// Not a test: it prints a markdown table (and writes the figures as JSON).
//   node tools/measure/pitch_accuracy.mjs [OUT_DIR]
// Needs build/quillbar-cli, build/wasm/quillbar-engine.cjs, sox; aubionotes (Debian
// aubio-tools) when present. The lines:
//   - General MIDI bass and guitar, from the tab player's own MIDI through the notation
//     engine's synthesizer and SoundFont, at 44.1 kHz;
//   - plucked strings from sox (`synth pluck`);
//   - a walking bass at 120 and 180 bpm, and a bass line with slides and ghost notes.
// A note is found when one heard note has its exact pitch and starts within 50 ms of it.
import * as esbuild from 'esbuild';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { pcm16Wav } from '../../tests/support/wav.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'package.json'));
const out = path.resolve(process.argv[2] ?? path.join(root, 'build/measure-pitch'));
fs.mkdirSync(out, { recursive: true });
const cli = path.join(root, 'build/quillbar-cli');

const alphaTab = await import(pathToFileURL(require.resolve('@coderline/alphatab')).href);
alphaTab.Logger.logLevel = alphaTab.LogLevel.Error;
const bundle = path.join(out, 'read-score.bundle.mjs');
await esbuild.build({
  absWorkingDir: root,
  stdin: {
    contents: "export * from './view/read_score'; export * from './base/view_change';",
    resolveDir: root,
    loader: 'ts',
  },
  outfile: bundle,
  bundle: true,
  platform: 'node',
  format: 'esm',
  packages: 'external',
  logLevel: 'warning',
});
const { readScore, applyViewChange } = await import(pathToFileURL(bundle).href);
const runtime = await require(path.join(root, 'build/wasm/quillbar-engine.cjs'))();
const engine = new runtime.Engine();
const call = (name, a = {}) => JSON.parse(engine.call(name, JSON.stringify(a)));
call('init', { platform: 'linux' });

// ---- the known lines ----

const TICKS = { 1: 13440, 2: 6720, 4: 3360, 8: 1680, 16: 840 };
/** A line as [string, fret, duration, tech?] entries (string 0 the lowest); its notes with times. */
function known(line, tuning, tempo) {
  const notes = [];
  let ticks = 0;
  for (const [string, fret, duration, tech] of line) {
    if (string !== null && tech !== 'dead')
      notes.push({ pitch: tuning[string] + fret, start: (ticks / 3360) * (60 / tempo) });
    ticks += TICKS[duration];
  }
  return notes;
}

const BASS = [28, 33, 38, 43];
const GUITAR = [40, 45, 50, 55, 59, 64];
// Four bars of a ii-V-I walk in F and back, quarter notes.
const walk = [
  [2, 5, 4],
  [2, 3, 4],
  [1, 5, 4],
  [1, 3, 4], // G
  [1, 3, 4],
  [1, 5, 4],
  [2, 2, 4],
  [2, 3, 4], // C
  [0, 1, 4],
  [0, 3, 4],
  [0, 5, 4],
  [1, 0, 4], // F
  [1, 1, 4],
  [1, 3, 4],
  [2, 0, 4],
  [2, 1, 4], // to D
  [1, 5, 4],
  [1, 3, 4],
  [1, 1, 4],
  [1, 0, 4],
  [0, 3, 4],
  [0, 5, 4],
  [0, 6, 4],
  [0, 1, 4],
  [0, 1, 4],
  [1, 1, 4],
  [2, 0, 4],
  [1, 3, 4],
  [0, 3, 4],
  [0, 5, 4],
  [1, 0, 4],
  [0, 1, 4],
].map(([s, f, d]) => [s, f, d]);
// Rock eighths with repeated roots.
const eighths = [0, 0, 0, 0, 3, 3, 5, 5, 0, 0, 0, 0, 7, 7, 5, 3].flatMap((f, i) => [
  [f < 5 || i % 2 ? 0 : 1, f < 5 || i % 2 ? f : f - 5, 8],
]);
// Slides and ghost notes: a slide from 5 to 7, ghosted pickups, a dead note.
const slides = [
  [1, 5, 8, 'slide'],
  [1, 7, 8],
  [1, 7, 8, 'ghost'],
  [1, 5, 8],
  [2, 5, 4, 'slide'],
  [2, 7, 4],
  [0, 5, 8],
  [0, 5, 8, 'ghost'],
  [0, 7, 8],
  [null, 0, 8, 'dead'],
  [1, 5, 4, 'slide'],
  [1, 3, 4],
];
// A guitar melody in eighths, frets up to 15.
const melody = [
  [5, 0, 8],
  [5, 3, 8],
  [5, 5, 8],
  [5, 7, 8],
  [4, 8, 8],
  [5, 5, 8],
  [5, 3, 8],
  [4, 5, 8],
  [3, 7, 8],
  [3, 9, 8],
  [4, 8, 8],
  [4, 10, 8],
  [5, 12, 8],
  [5, 15, 8],
  [5, 12, 8],
  [4, 13, 8],
  [2, 7, 8],
  [2, 5, 8],
  [3, 4, 8],
  [3, 2, 8],
  [2, 2, 8],
  [1, 3, 8],
  [1, 2, 8],
  [0, 3, 4],
];

// ---- rendering ----

function documentText(line, tuningName, tempo) {
  call('newDocument');
  call('input', { command: { id: 'tuning', args: { tuning: tuningName } } });
  const file = JSON.parse(call('documentFile'));
  file.doc.tempo = tempo;
  file.doc.tracks[0].entries = line.map(([string, fret, duration, tech]) => ({
    notes:
      string === null
        ? [{ string: 1, fret: 0, tech: ['dead'] }]
        : [{ string, fret, ...(tech && tech !== 'dead' ? { tech: [tech] } : {}) }],
    duration,
  }));
  return JSON.stringify(file);
}

const soundFont = new Uint8Array(
  fs.readFileSync(path.join(root, 'node_modules/@coderline/alphatab/dist/soundfont/sonivox.sf2')),
);

/** The line through the tab player's MIDI and the notation engine's synthesizer, mono. */
function renderGeneralMidi(line, tuningName, tempo, file) {
  const loaded = call('load', { text: documentText(line, tuningName, tempo) });
  if (!loaded.ok) throw new Error(loaded.message);
  const view = applyViewChange(null, call('scoreView'));
  const settings = new alphaTab.Settings();
  const score = readScore(alphaTab, view.tex, view.lineBreaks, settings);
  const midi = new alphaTab.midi.MidiFile();
  new alphaTab.midi.MidiFileGenerator(
    score,
    settings,
    new alphaTab.midi.AlphaSynthMidiFileHandler(midi, true),
  ).generate();
  const options = {
    sampleRate: 44100,
    useSyncPoints: false,
    masterVolume: 1,
    metronomeVolume: 0,
    trackTranspositionPitches: new Map(),
    trackVolume: new Map(),
    soundFonts: [soundFont],
  };
  const exporter = alphaTab.synth.AlphaSynth.prototype.exportAudio.call({}, options, midi, [], new Map());
  const parts = [];
  for (let chunk = exporter.render(1000); chunk; chunk = exporter.render(1000)) {
    const s = chunk.samples;
    const mono = new Float32Array(s.length / 2);
    for (let i = 0; i < mono.length; i++) mono[i] = (s[2 * i] + s[2 * i + 1]) / 2;
    parts.push(mono);
  }
  writeWav(file, concat(parts), 44100);
}

function concat(parts) {
  const all = new Float32Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
}

function writeWav(file, samples, rate) {
  let peak = 1e-9;
  for (const v of samples) peak = Math.max(peak, Math.abs(v));
  const gain = Math.min(1, 0.9 / peak) * 32767;
  fs.writeFileSync(
    file,
    pcm16Wav(
      Array.from(samples, (v) => v * gain),
      rate,
    ),
  );
}

const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const soxNote = (pitch) => `${NAMES[pitch % 12]}${Math.floor(pitch / 12) - 1}`;

/** Plucked notes from sox, each `length` seconds, one every `step` seconds. */
function renderSox(pitches, step, length, file) {
  const parts = [];
  for (const p of pitches)
    parts.push(
      'synth',
      String(length),
      'pluck',
      soxNote(p),
      ':',
      'synth',
      String(step - length),
      'sine',
      '0',
      'vol',
      '0',
      ':',
    );
  parts.splice(-1);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', file, ...parts]);
  return pitches.map((pitch, i) => ({ pitch, start: i * step }));
}

// ---- the trackers ----

function ours(file) {
  const r = spawnSync(cli, ['notes', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .filter((n) => n.confidence >= 0.5)
    .map((n) => ({ pitch: n.pitch, start: n.start }));
}

const hasAubio = spawnSync('aubionotes', ['--help']).error === undefined;
function aubio(file) {
  const r = spawnSync('aubionotes', ['-i', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  // Lines of "pitch onset offset"; a lone time is the end of the last note.
  return r.stdout
    .split('\n')
    .map((l) => l.trim().split(/\s+/).map(Number))
    .filter((f) => f.length === 3 && f.every(Number.isFinite))
    .map(([pitch, start]) => ({ pitch: Math.round(pitch), start }));
}

function score(truth, heard) {
  const used = new Set();
  let hits = 0;
  for (const t of truth) {
    const i = heard.findIndex((h, k) => !used.has(k) && h.pitch === t.pitch && Math.abs(h.start - t.start) <= 0.05);
    if (i >= 0) {
      used.add(i);
      hits++;
    }
  }
  return {
    notes: truth.length,
    heard: heard.length,
    hits,
    precision: heard.length ? hits / heard.length : 1,
    recall: hits / truth.length,
  };
}

// ---- the run ----

const lines = [];
function add(name, file, truth) {
  lines.push({ name, file, truth });
}
const at = (name) => path.join(out, name);
const gm = (name, line, tuningName, tuning, tempo) => {
  renderGeneralMidi(line, tuningName, tempo, at(name));
  add(name, at(name), known(line, tuning, tempo));
};
gm('gm-bass-walk-120.wav', walk, 'Bass EADG', BASS, 120);
gm('gm-bass-walk-180.wav', walk, 'Bass EADG', BASS, 180);
gm('gm-bass-eighths-120.wav', eighths, 'Bass EADG', BASS, 120);
gm('gm-bass-slides-ghosts-100.wav', slides, 'Bass EADG', BASS, 100);
gm('gm-guitar-melody-120.wav', melody, 'Guitar standard', GUITAR, 120);
const walkPitches = known(walk, BASS, 100).map((n) => n.pitch);
const bass40 = [...walkPitches, ...walkPitches.slice(0, 8)];
add('sox-bass-40-100.wav', at('sox-bass-40-100.wav'), renderSox(bass40, 0.6, 0.55, at('sox-bass-40-100.wav')));
const melodyPitches = known(melody, GUITAR, 120).map((n) => n.pitch);
add(
  'sox-guitar-24-120.wav',
  at('sox-guitar-24-120.wav'),
  renderSox(melodyPitches, 0.25, 0.24, at('sox-guitar-24-120.wav')),
);

const rows = [];
for (const l of lines) {
  const row = { name: l.name, ours: score(l.truth, ours(l.file)) };
  if (hasAubio) row.aubio = score(l.truth, aubio(l.file));
  rows.push(row);
}

// Speed and memory on a 4-minute song: the 180 bpm walk, over and over.
const walkFile = at('gm-bass-walk-180.wav');
const long = at('song-4min.wav');
execFileSync('sox', [walkFile, long, 'repeat', String(Math.ceil(240 / 10.7)), 'trim', '0', '240']);
const timed = spawnSync('/usr/bin/time', ['-f', '%e %U %M', cli, 'notes', long], {
  encoding: 'utf8',
  maxBuffer: 1 << 28,
});
const [wall, user, rssKb] = timed.stderr.trim().split('\n').pop().split(' ').map(Number);
let aubioSpeed = null;
if (hasAubio) {
  const t = spawnSync('/usr/bin/time', ['-f', '%e %U %M', 'aubionotes', '-i', long], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const [w, u, m] = t.stderr.trim().split('\n').pop().split(' ').map(Number);
  aubioSpeed = { wall: w, user: u, rssMiB: m / 1024 };
}
// The WebAssembly tracker as the page's worker runs it: 22,050 Hz mono, in 20-second pieces.
const pcm = fs.readFileSync(long);
const rate = pcm.readUInt32LE(24);
const samples = new Float32Array((pcm.length - 44) / 2);
for (let i = 0; i < samples.length; i++) samples[i] = pcm.readInt16LE(44 + i * 2) / 32768;
const half = new Float32Array(Math.floor(samples.length / 2));
for (let i = 0; i < half.length; i++) half[i] = (samples[2 * i] + samples[2 * i + 1]) / 2;
let t0 = performance.now();
let longestPiece = 0;
for (let from = 0; from < half.length; from += 20 * 22050) {
  const p0 = performance.now();
  runtime.trackNotes(half.subarray(Math.max(0, from - 22050), Math.min(half.length, from + 21 * 22050)), 22050, 0);
  longestPiece = Math.max(longestPiece, performance.now() - p0);
}
const wasmSeconds = (performance.now() - t0) / 1000;

const figures = {
  lines: rows,
  speed: {
    seconds: 240,
    rate,
    wall,
    user,
    rssMiB: rssKb / 1024,
    wasmSeconds,
    wasmLongestPieceMs: longestPiece,
    aubio: aubioSpeed,
  },
};
fs.writeFileSync(path.join(out, 'figures.json'), JSON.stringify(figures, null, 2));

const pct = (v) => `${Math.round(v * 100)} %`;
console.log('| Line | Notes | Ours: precision | Ours: recall | aubionotes: precision | aubionotes: recall |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const r of rows)
  console.log(
    `| ${r.name} | ${r.ours.notes} | ${pct(r.ours.precision)} | ${pct(r.ours.recall)} | ${r.aubio ? pct(r.aubio.precision) : '-'} | ${r.aubio ? pct(r.aubio.recall) : '-'} |`,
  );
console.log('');
console.log(
  `4-minute song (${rate} Hz WAV): quillbar-cli notes ${wall.toFixed(2)} s wall, ${user.toFixed(2)} s CPU, ${(rssKb / 1024).toFixed(0)} MiB peak; ` +
    `WebAssembly in node (22,050 Hz, 20 s pieces) ${wasmSeconds.toFixed(2)} s, longest piece ${longestPiece.toFixed(0)} ms` +
    (aubioSpeed ? `; aubionotes ${aubioSpeed.wall.toFixed(2)} s wall, ${aubioSpeed.rssMiB.toFixed(0)} MiB peak` : ''),
);
