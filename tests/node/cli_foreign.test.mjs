// `quillbar-cli export` of scores from other programs and to Guitar Pro and MIDI: the same
// importer as Open, reached through node; a refusal names the file, and a missing node
// is said plainly.
import * as alphaTab from '@coderline/alphatab';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const cli = join(root, 'build', 'quillbar-cli');
const fixture = join(root, 'tests/page/import_fixtures/tab_second_staff.musicxml');
const run = (args, env = process.env) => spawnSync(cli, ['export', ...args], { env, maxBuffer: 1 << 26 });

test('quillbar-cli exports a foreign score as every target, and refuses what Open refuses', (t) => {
  if (!existsSync(cli)) return t.skip('quillbar-cli is not built');
  const tex = run(['--to', 'tex', fixture]);
  assert.equal(tex.status, 0, tex.stderr.toString());
  assert.match(tex.stdout.toString(), /\\track "Gitarre"[\s\S]*0\.5\.2 3\.5\.2/);
  assert.equal(tex.stderr.toString(), 'Opened tab_second_staff.musicxml: track 1 of 1, "Gitarre"\n');

  const doc = run(['--to', 'quillbar', fixture]);
  assert.equal(JSON.parse(doc.stdout.toString()).format, 'quillbar');
  assert.match(run(['--to', 'txt', fixture]).stdout.toString(), /A\|-0------3------\|/);

  // Guitar Pro and MIDI files, from a foreign score and from a document of our own.
  const dir = mkdtempSync(join(tmpdir(), 'qb-cli-'));
  try {
    const own = join(dir, 'own.quillbar');
    writeFileSync(own, doc.stdout);
    for (const source of [fixture, own]) {
      const gp = run(['--to', 'gp', source]);
      assert.equal(gp.status, 0, gp.stderr.toString());
      const back = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(gp.stdout), new alphaTab.Settings());
      assert.deepEqual(
        back.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.notes.map((n) => `${n.string}:${n.fret}`)),
        [['2:0'], ['2:3']],
      );
      const mid = run(['--to', 'mid', source]);
      assert.equal(mid.stdout.subarray(0, 4).toString(), 'MThd');
    }
    const piano = join(dir, 'piano.musicxml');
    writeFileSync(
      piano,
      '<score-partwise><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>' +
        '<part id="P1"><measure number="1"><note><rest/><duration>4</duration></note></measure></part></score-partwise>',
    );
    const refused = run(['--to', 'tex', piano]);
    assert.equal(refused.status, 1);
    assert.equal(
      refused.stderr.toString(),
      "Couldn't open piano.musicxml: its track is Piano; none is a bass or guitar with 4 to 8 strings\n",
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  // Without node on the PATH the export says what it needs.
  const bare = run(['--to', 'gp', fixture], { PATH: '/nonexistent' });
  assert.equal(bare.status, 1);
  assert.match(bare.stderr.toString(), /needs node/);
});
