// A FLAC and an Ogg Vorbis are decoded in the analysis worker, under the web edition's
// policy, and give the notes their WAV gives; the page's own decoder is not used.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { openPage, root, useBrowser } from './support/browser';
import { pcm16Wav } from '../support/wav.mjs';
import { countPageDecodes, hearSong, pluckedWav } from './support/songs';

const session = useBrowser();

describe('FLAC and Ogg Vorbis songs heard in the worker', { skip: session.skip }, () => {
  test('give the notes of their WAV, without the page decoding them', async () => {
    // The tests' plucked line as a stereo Ogg Vorbis made from its WAV, and twice in 28
    // seconds (at 4 s and 24 s, 8 kHz) as a FLAC, beside the same as WAV
    // (audio_fixtures/make.sh).
    const pitches = [28, 33, 38, 43, 35];
    const fixture = (name: string): Buffer => fs.readFileSync(path.join(root, 'tests/page/audio_fixtures', name));
    const line8k = pluckedWav(pitches, 8000);
    const plucks = new Array<number>(28 * 8000).fill(0);
    for (const at of [4, 24])
      for (let i = 0; i < (line8k.length - 44) / 2; i++) plucks[at * 8000 + i] = line8k.readInt16LE(44 + 2 * i);
    const songs = {
      '/songs/line.wav': pluckedWav(pitches, 44100),
      '/songs/line.ogg': fixture('line.ogg'),
      '/songs/plucks.wav': pcm16Wav(plucks, 8000),
      '/songs/plucks.flac': fixture('plucks.flac'),
    };
    const { page, errors } = await openPage(session.browser, session.url, {
      files: Object.fromEntries(Object.entries(songs).map(([name, bytes]) => [name, [...bytes]])),
      answers: { pick_audio: Object.keys(songs) },
    });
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
    // The page's own decoder is only for other formats; count its uses.
    await countPageDecodes(page);
    await page.reload();
    await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
    const wav = await hearSong(page);
    assert.deepEqual(
      wav.map((n) => n.pitch),
      pitches,
    );
    // Vorbis moves an attack by a few milliseconds at most.
    const ogg = await hearSong(page);
    assert.deepEqual(
      ogg.map((n) => n.pitch),
      pitches,
    );
    for (const [i, n] of ogg.entries())
      assert.ok(Math.abs(n.start - wav[i].start) < 0.01, `${n.start} against ${wav[i].start}`);
    // FLAC is lossless: the same samples, the same notes.
    const pluckedWavNotes = await hearSong(page);
    assert.deepEqual(
      pluckedWavNotes.map((n) => n.pitch),
      [...pitches, ...pitches],
    );
    assert.deepEqual(await hearSong(page), pluckedWavNotes);
    assert.equal(await page.evaluate(() => (window as unknown as { decoded?: number }).decoded ?? 0), 0);
    assert.deepEqual(errors, []);
  });

  for (const name of ['plucks.ogg', 'plucks.flac'])
    test(`a song jumped into is heard from the playhead on, as from the start (${name})`, async () => {
      // The plucked line at 4 s and again at 24 s, 28 seconds in all: two pieces, each
      // decoded in parts of its own, the one at the playhead first.
      const song = fs.readFileSync(path.join(root, 'tests/page/audio_fixtures', name)).toString('base64');
      const { page, errors } = await openPage(session.browser, session.url);
      const [fromStart, jumped] = await page.evaluate(async (song) => {
        const hear = (playhead: number): Promise<{ from: number; notes: [number, number][] }[]> =>
          new Promise((resolve, reject) => {
            const bytes = Uint8Array.from(atob(song), (c) => c.charCodeAt(0));
            const worker = new Worker(new URL('engine/note-worker.js', document.baseURI), { type: 'module' });
            const pieces: { from: number; notes: [number, number][] }[] = [];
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
        return [await hear(0), await hear(22)];
      }, song);
      assert.deepEqual(
        fromStart.map((p) => p.from),
        [0, 20],
      );
      assert.deepEqual(
        jumped.map((p) => p.from),
        [20, 0],
      );
      const notes = (pieces: { notes: [number, number][] }[]): [number, number][] =>
        pieces.flatMap((p) => p.notes).sort((a, b) => a[0] - b[0]);
      assert.deepEqual(
        notes(fromStart).map(([, pitch]) => pitch),
        [28, 33, 38, 43, 35, 28, 33, 38, 43, 35],
      );
      // The same samples wherever the decoding starts, so the same notes to the sample.
      assert.deepEqual(notes(jumped), notes(fromStart));
      assert.deepEqual(errors, []);
    });

  test("a FLAC goes back to the page's decoder when libFLAC cannot start", async () => {
    const song = fs.readFileSync(path.join(root, 'tests/page/audio_fixtures/plucks.flac'));
    const { page } = await openPage(session.browser, session.url);
    await page.route('**/engine/libflac.min.wasm.wasm', (route) => route.fulfill({ status: 404 }));
    const answer = await page.evaluate(
      async (song) => {
        const bytes = Uint8Array.from(song);
        const worker = new Worker(new URL('engine/note-worker.js', document.baseURI), { type: 'module' });
        const m = await new Promise<{ type: string; bytes?: ArrayBuffer }>((resolve) => {
          worker.onmessage = (event: MessageEvent) => resolve(event.data as { type: string; bytes?: ArrayBuffer });
          worker.postMessage({ type: 'encoded', id: 1, bytes: bytes.buffer }, [bytes.buffer]);
          setTimeout(() => resolve({ type: 'no answer' }), 20000);
        });
        worker.terminate();
        return [m.type, m.bytes?.byteLength];
      },
      [...song],
    );
    assert.deepEqual(answer, ['undecodable', song.length]);
  });
});
