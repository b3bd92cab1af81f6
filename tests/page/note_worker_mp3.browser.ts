// An MP3 decoded in the analysis worker from wherever the playhead is: a jump far into
// the song hears the piece there first, and every note as decoding from the start does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { openPage, root, useBrowser } from './support/browser';

const session = useBrowser();

type Piece = { from: number; notes: [number, number][] };

describe('an MP3 jumped into', { skip: session.skip }, () => {
  test('is heard from the playhead on, with the notes a decoding from the start gives', async () => {
    // The tests' plucked line (2.85 s) 24 times over: 68 seconds, still one MP3 stream.
    const line = fs.readFileSync(path.join(root, 'tests/page/audio_fixtures/line.mp3'));
    const song = Buffer.concat(new Array<Buffer>(24).fill(line)).toString('base64');
    const { page, errors } = await openPage(session.browser, session.url);
    // Under the web edition's policy: WebAssembly compiled from bytes, nothing evaluated.
    await page.route('**/engine/note-worker.js', async (route) => {
      const response = await route.fetch();
      await route.fulfill({
        response,
        headers: {
          ...response.headers(),
          'content-security-policy': "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
        },
      });
    });
    const [fromStart, jumped] = await page.evaluate(async (song) => {
      const hear = (playhead: number): Promise<Piece[]> =>
        new Promise((resolve, reject) => {
          const bytes = Uint8Array.from(atob(song), (c) => c.charCodeAt(0));
          const worker = new Worker(new URL('engine/note-worker.js', document.baseURI), { type: 'module' });
          const pieces: Piece[] = [];
          worker.onmessage = (event: MessageEvent) => {
            const m = event.data as {
              type: string;
              from: number;
              notes: { start: number; pitch: number }[];
              done: boolean;
            };
            if (m.type !== 'heard') return reject(new Error(JSON.stringify(m)));
            pieces.push({ from: m.from, notes: m.notes.map((n) => [n.start, n.pitch]) });
            if (m.done) {
              worker.terminate();
              resolve(pieces);
            }
          };
          worker.postMessage({ type: 'encoded', id: 1, bytes: bytes.buffer }, [bytes.buffer]);
          worker.postMessage({ type: 'playhead', id: 1, seconds: playhead });
        });
      return [await hear(0), await hear(45)];
    }, song);
    assert.deepEqual(
      fromStart.map((p) => p.from),
      [0, 20, 40, 60],
    );
    assert.deepEqual(
      jumped.map((p) => p.from),
      [40, 60, 0, 20],
    );
    const notes = (pieces: Piece[]): [number, number][] => pieces.flatMap((p) => p.notes).sort((a, b) => a[0] - b[0]);
    const expected = notes(fromStart);
    assert.deepEqual(
      expected.map(([, pitch]) => pitch),
      new Array<number[]>(24).fill([28, 33, 38, 43, 35]).flat(),
    );
    const got = notes(jumped);
    assert.deepEqual(
      got.map(([, pitch]) => pitch),
      expected.map(([, pitch]) => pitch),
    );
    // The same samples give the same notes; only one across a seam between pieces may start
    // a little apart, tracked in the window of the piece after it rather than before.
    for (const [i, [start]] of got.entries()) {
      const nearSeam = Math.abs(start - Math.round(start / 20) * 20) < 1;
      assert.ok(Math.abs(start - expected[i][0]) < (nearSeam ? 0.02 : 0.001), `${start} against ${expected[i][0]}`);
    }
    assert.deepEqual(errors, []);
  });
});
