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
import { pluckedWav, withLameTag } from './support/songs';

const session = useBrowser();
const SONG = '/songs/line.wav';

const laneNotes = (page: Page): Promise<string[]> =>
  page.$$eval('#note-lane .nl-note', (bars) =>
    bars
      .filter((b) => !(b as HTMLElement).hidden)
      .map((b) => (b.classList.contains('doubtful') ? '?' : '') + b.textContent),
  );

/** Loads the song the fake host's picker answers next, and waits until it is all heard. */
async function hearSong(page: Page): Promise<{ start: number; pitch: number }[]> {
  return page.evaluate(async () => {
    const app = window.__quillbarPage!.app;
    const notes: { start: number; pitch: number }[] = [];
    const call = app.engine.call.bind(app.engine);
    app.engine.call = ((name: string, args: { notes: typeof notes }, fallback: unknown) => {
      if (name === 'songNotes') notes.push(...args.notes.map((n) => ({ start: n.start, pitch: n.pitch })));
      return call(name, args, fallback);
    }) as typeof app.engine.call;
    app.input({ command: { id: 'loadAudio', args: {} } });
    const done = () => (document.getElementById('ab-heard') as HTMLElement | null)?.hidden && notes.length > 0;
    for (let t = 0; t < 600 && !done(); t++) await new Promise((resolve) => setTimeout(resolve, 50));
    app.engine.call = call;
    return notes.sort((a, b) => a.start - b.start);
  });
}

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

describe('an MP3 heard in the worker', { skip: session.skip }, () => {
  test('its notes lie where the browser decodes them, as from the WAV', async () => {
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
    // The page's own decoder is the fallback; it must not be used where WebCodecs decodes.
    await page.addInitScript(() => {
      const decode = BaseAudioContext.prototype.decodeAudioData;
      BaseAudioContext.prototype.decodeAudioData = function (...args: Parameters<typeof decode>) {
        (window as unknown as { decoded: number }).decoded =
          ((window as unknown as { decoded?: number }).decoded ?? 0) + 1;
        return decode.apply(this, args);
      };
    });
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
