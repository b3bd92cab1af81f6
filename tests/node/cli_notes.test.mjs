// `quillbar-cli notes`: the notes heard in a short WAV file made here, with
// the string and fret that reach each, a time range, another tuning, and refusals.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { pluckedWav } from '../support/wav.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const cli = join(root, 'build', 'quillbar-cli');
const run = (args) => spawnSync(cli, ['notes', ...args], { encoding: 'utf8' });

const lines = (out) =>
  out
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l));

test('quillbar-cli notes prints what a recording plays, where it lies on the tuning', (t) => {
  if (!existsSync(cli)) return t.skip('quillbar-cli is not built');
  const dir = mkdtempSync(join(tmpdir(), 'qb-notes-'));
  try {
    const song = join(dir, 'line.wav');
    writeFileSync(song, pluckedWav([28, 33, 38, 43, 31]));

    const all = run([song]);
    assert.equal(all.status, 0, all.stderr);
    const notes = lines(all.stdout);
    assert.deepEqual(
      notes.map((n) => [n.pitch, n.string, n.fret]),
      [
        [28, 'E', 0],
        [33, 'A', 0],
        [38, 'D', 0],
        [43, 'G', 0],
        [31, 'E', 3],
      ],
    );
    notes.forEach((n, k) => {
      assert.ok(Math.abs(n.start - k * 0.5) <= 0.05, `onset ${n.start}`);
      assert.ok(n.end > n.start && n.confidence >= 0.5 && Math.abs(n.cents) < 20, JSON.stringify(n));
      assert.deepEqual(Object.keys(n), ['start', 'end', 'pitch', 'cents', 'confidence', 'string', 'fret']);
    });

    // A part of the song, on a guitar: times stay the song's; D2 is below its reach.
    const part = run([song, '--from', '0.9', '--to', '1.7', '--tuning', 'Guitar standard']);
    assert.equal(part.status, 0, part.stderr);
    assert.deepEqual(
      lines(part.stdout).map((n) => [n.pitch, n.string, n.fret, Math.round(n.start * 10) / 10]),
      [
        [38, null, null, 1],
        [43, 'E', 3, 1.5],
      ],
    );

    const refusals = [
      [[join(dir, 'none.wav')], 1, /^quillbar-cli notes: can't read .*none\.wav: /],
      [[song, '--from', 'soon'], 2, /--from takes seconds, not soon/],
      [[song, '--from', '2', '--to', '1'], 2, /--to must be after --from/],
      [[song, '--tuning', 'banjo'], 2, /^quillbar-cli notes: /],
      [[], 2, /^usage: quillbar-cli notes SONG/],
    ];
    for (const [args, status, message] of refusals) {
      const r = run(args);
      assert.equal(r.status, status, args.join(' '));
      assert.match(r.stderr, message);
      assert.equal(r.stdout, '');
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
