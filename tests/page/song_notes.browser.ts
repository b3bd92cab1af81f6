// The song's notes on the real page with the real engine: the analysis runs in its
// worker, the lane shows what it heard around the playhead, Mod+\ types the note at
// the playhead, and the lane goes with the audio bar.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';
import { pluckedWav } from './support/songs';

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
