// The song's notes on the real page with the real engine: the analysis runs in its
// worker, the lane shows what it heard around the playhead, Mod+\ types the note at
// the playhead, and the lane goes with the audio bar. An MP3 is decoded in the worker
// and heard on the time line the browser's own decoder (the player's) gives it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, root, useBrowser } from './support/browser';
import { pcm16Wav } from '../support/wav.mjs';
import { countPageDecodes, hearSong, pluckedWav, withLameTag } from './support/songs';

const session = useBrowser();
const SONG = '/songs/line.wav';

const laneNotes = (page: Page): Promise<string[]> =>
  page.$$eval('#note-lane .nl-note', (bars) =>
    bars
      .filter((b) => !(b as HTMLElement).hidden)
      .map((b) => (b.classList.contains('doubtful') ? '?' : '') + b.textContent),
  );

describe('the song notes on the page', { skip: session.skip }, () => {
  test('heard in a worker, drawn in the lane, typed with Mod+\\', async () => {
    const { page, errors } = await openPage(session.browser, session.url, {
      files: { [SONG]: [...pluckedWav([28, 33, 38, 43, 35])] },
      answers: { pick_audio: [SONG] },
    });
    await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
    await page.evaluate(() => window.__quillbarPage!.app.input({ command: { id: 'loadAudio', args: {} } }));
    await page.waitForFunction(() => document.body.classList.contains('has-notes'), null, { timeout: 30000 });
    await page.waitForFunction(() => document.querySelectorAll('#note-lane .nl-note').length >= 5, null, {
      timeout: 30000,
    });
    assert.deepEqual(await laneNotes(page), ['E1', 'A1', 'D2', 'G2', 'B1']);
    // The analysis is finished: no progress along the track.
    assert.equal(await page.$eval('#ab-heard', (e) => (e as HTMLElement).hidden), true);

    // The playhead in the second note; the key types it where the bass plays it lowest.
    const box = (await page.locator('#ab-track').boundingBox())!;
    const duration = await page.evaluate(() => window.__quillbarPage!.app.engine.audio()!.duration);
    await page.mouse.click(box.x + (box.width * 0.7) / duration, box.y + box.height / 2);
    await page.evaluate(() =>
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Backslash', ctrlKey: true, cancelable: true })),
    );
    const doc = await page.evaluate(
      () =>
        window.__quillbarPage!.app.engine.document() as {
          tracks: { entries: { notes: { string: number; fret: number }[] }[] }[];
        },
    );
    assert.deepEqual(
      doc.tracks[0].entries.map((e) => e.notes.map((n) => [n.string, n.fret])),
      [[[1, 0]]],
    );
    // The lane's playhead sits over the note that sounds.
    assert.deepEqual(await page.$$eval('#note-lane .nl-note.sounding', (bars) => bars.map((b) => b.textContent)), [
      'A1',
    ]);

    // The lane goes with the audio bar.
    await page.evaluate(() => window.__quillbarPage!.app.input({ command: { id: 'closeAudio', args: {} } }));
    assert.equal(await page.$eval('#note-lane', (e) => (e as HTMLElement).hidden), true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-notes')), false);
    assert.deepEqual(errors, []);
  });
});

/** A decoder that is offered but fails on the first frame, as WebKitGTK 2.50's does. */
const FAILING_DECODER = `globalThis.AudioDecoder = class {
  static isConfigSupported(config) { return Promise.resolve({ supported: true, config }); }
  constructor(init) { this.init = init; this.decodeQueueSize = 0; this.state = 'configured'; }
  configure() {}
  decode() { if (!this.failed) { this.failed = true; setTimeout(() => this.init.error(new Error('Decode error'))); } }
  flush() { return new Promise((_, reject) => setTimeout(() => reject(new Error('closed')), 10)); }
  close() {}
  addEventListener() {}
};
`;

describe('an MP3 heard in the worker', { skip: session.skip }, () => {
  for (const { decoder, failingWebCodecs } of [
    { decoder: 'mpg123', failingWebCodecs: false },
    // WebKitGTK 2.50 offers a WebCodecs decoder that fails: the worker does not use it.
    { decoder: 'mpg123, beside a failing WebCodecs', failingWebCodecs: true },
  ])
    test(`its notes lie where the browser decodes them, as from the WAV (${decoder})`, async () => {
      const pitches = [28, 33, 38, 43, 35];
      const mp3 = fs.readFileSync(path.join(root, 'tests/page/audio_fixtures/line.mp3'));
      const songs = {
        '/songs/line.wav': pluckedWav(pitches, 44100),
        '/songs/line.mp3': mp3,
        '/songs/tagged.mp3': withLameTag(mp3),
      };
      const { page, errors } = await openPage(session.browser, session.url, {
        files: Object.fromEntries(Object.entries(songs).map(([name, bytes]) => [name, [...bytes]])),
        answers: { pick_audio: Object.keys(songs) },
      });
      if (failingWebCodecs)
        await page.route('**/engine/note-worker.js', async (route) => {
          const response = await route.fetch();
          await route.fulfill({ response, body: FAILING_DECODER + (await response.text()) });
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
      // Without a LAME tag the decoder's delay (576 + 529 samples) stays in the song, as the
      // player plays it; with one it is taken out.
      for (const [name, delay] of [
        ['untagged', 1105 / 44100],
        ['tagged', 0],
      ] as const) {
        const heard = await hearSong(page);
        assert.deepEqual(
          heard.map((n) => n.pitch),
          pitches,
          name,
        );
        for (const [i, n] of heard.entries())
          assert.ok(Math.abs(n.start - wav[i].start - delay) < 0.01, `${name}: ${n.start} against ${wav[i].start}`);
      }
      assert.equal(await page.evaluate(() => (window as unknown as { decoded?: number }).decoded ?? 0), 0);
      assert.deepEqual(errors, []);
    });
});

describe('the analysis ahead of the playhead', { skip: session.skip }, () => {
  test('hears the piece at the playhead first, then on from there, then the rest', async () => {
    // 65 seconds, silent but for a few plucks: at 5 s, at 25 s, one at 39.8 s that rings
    // over the seam into the next 20-second piece, and at 50 s.
    const rate = 11025;
    const song = new Float32Array(65 * rate);
    const groups: [number, number[]][] = [
      [5, [28, 33]],
      [25, [38, 43]],
      [39.8, [45]],
      [50, [35, 40]],
    ];
    for (const [at, pitches] of groups) {
      const wav = pluckedWav(pitches, rate);
      for (let i = 0; i < (wav.length - 44) / 2; i++) song[Math.round(at * rate) + i] = wav.readInt16LE(44 + 2 * i);
    }
    const bytes = pcm16Wav(Array.from(song), rate).toString('base64');
    const { page, errors } = await openPage(session.browser, session.url);
    const heard = await page.evaluate(
      async ({ bytes, rate }) => {
        const raw = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
        const pcm = new Int16Array(raw.buffer, 44, (raw.length - 44) / 2);
        const data = Float32Array.from(pcm, (v) => v / 32768);
        const worker = new Worker(new URL('engine/note-worker.js', document.baseURI), { type: 'module' });
        const order: { from: number; pitches: number[]; starts: number[] }[] = [];
        const done = new Promise<void>((resolve, reject) => {
          worker.onmessage = (event: MessageEvent) => {
            const m = event.data as {
              type: string;
              from: number;
              notes: { start: number; pitch: number }[];
              done: boolean;
            };
            if (m.type !== 'heard') return reject(new Error(JSON.stringify(m)));
            order.push({ from: m.from, pitches: m.notes.map((n) => n.pitch), starts: m.notes.map((n) => n.start) });
            if (m.done) resolve();
          };
        });
        worker.postMessage({ type: 'song', id: 1, rate, length: data.length, channels: 1 });
        worker.postMessage({ type: 'playhead', id: 1, seconds: 50 });
        worker.postMessage({ type: 'samples', id: 1, channel: 0, from: 0, data }, [data.buffer]);
        await done;
        worker.terminate();
        return order;
      },
      { bytes, rate },
    );
    assert.deepEqual(
      heard.map((h) => [h.from, h.pitches]),
      [
        [40, [45, 35, 40]], // the note sounding at the seam comes with the piece it rings into
        [60, []],
        [0, [28, 33]],
        [20, [38, 43]], // and not again with its own
      ],
    );
    assert.ok(Math.abs(heard[0].starts[0] - 39.8) < 0.05, `${heard[0].starts[0]}`);
    assert.deepEqual(errors, []);
  });
});
