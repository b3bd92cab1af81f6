// The song on the real page against the fake host: Load audio, the song keys and the
// audio bar, a click on the track, and Reconnect audio across a reload.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';
import { wavBytes } from './support/songs';
import { formatTime } from '../../view/audio/format';

const session = useBrowser();
const SONG = '/songs/take.wav';

const ready = (page: Page): Promise<unknown> =>
  page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });

/** Synthetic key presses on the window, as the self-test sends them. */
async function keys(page: Page, codes: string[]): Promise<void> {
  await page.evaluate((list) => {
    for (const code of list) {
      const parts = code.split('+');
      const key = parts.pop()!;
      window.dispatchEvent(
        new KeyboardEvent('keydown', {
          code: key,
          cancelable: true,
          shiftKey: parts.includes('Shift'),
          ctrlKey: parts.includes('Ctrl'),
        }),
      );
    }
  }, codes);
}

/** Records every notice the page shows, on this load and the next ones: notices fade
 * after a moment, and a busy machine may look later than that. */
const WATCH_NOTICES = `(() => {
  const seen = (window.__seenNotices = []);
  const known = new WeakSet();
  const start = () => new MutationObserver(() => {
    for (const e of document.querySelectorAll("#notices *")) {
      if (known.has(e) || !e.textContent) continue;
      known.add(e);
      seen.push(e.textContent);
    }
  }).observe(document.getElementById("notices"), { childList: true, subtree: true });
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();`;

/** Waits until the page has shown `text` as a notice, and takes it from the record. */
async function noticeShown(page: Page, text: string): Promise<void> {
  await page.waitForFunction(
    (t) => {
      const seen = (window as any).__seenNotices as string[];
      const i = seen.indexOf(t);
      if (i >= 0) seen.splice(i, 1);
      return i >= 0;
    },
    text,
    { timeout: 30000 },
  );
}

const barText = (page: Page): Promise<string> =>
  page.$eval('#audiobar', (e) => (e.textContent ?? '').replace(/\s+/g, ' ').trim());
const song = (page: Page): Promise<{ position: number; playing: boolean } | null> =>
  page.evaluate(() => {
    const s = window.__quillbarPage!.app.song;
    return s && { position: s.position(), playing: s.playing() };
  });
const command = (page: Page, id: string): Promise<void> =>
  page.evaluate((c) => {
    const app = window.__quillbarPage!.app;
    app.input({ command: { id: c, args: {} } });
  }, id);

describe('the song on the page', { skip: session.skip }, () => {
  test('load, keys, bar, click seek, and Reconnect audio', async () => {
    const { page, errors } = await openPage(session.browser, session.url, {
      files: { [SONG]: wavBytes(14) },
      answers: { pick_audio: [SONG] },
    });
    await ready(page);
    await page.evaluate(WATCH_NOTICES);
    await page.addInitScript(WATCH_NOTICES);
    await command(page, 'loadAudio');
    await noticeShown(page, 'Loaded take.wav (0:14.0)');
    assert.equal(await barText(page), '❚❚ take.wav 0:00.0 / 0:14.0 no loop 100%');
    assert.equal(await page.evaluate(() => document.body.classList.contains('has-audio')), true);

    // Play, slower, pause.
    await keys(page, ['Backslash']);
    await noticeShown(page, 'Audio playing');
    await page.waitForFunction(() => window.__quillbarPage!.app.song!.position() > 0.2);
    assert.match(await barText(page), /^▶ take\.wav/);
    await keys(page, ['Ctrl+BracketLeft']);
    await noticeShown(page, 'Speed 90%');
    assert.match(await barText(page), /90%$/);
    // Notes go in while the song plays, and it plays on.
    await keys(page, ['Digit3', 'Digit5', 'Shift+Digit3']);
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.cursor()), 3);
    assert.equal((await song(page))!.playing, true);
    await keys(page, ['Backslash']);
    assert.equal((await song(page))!.playing, false);
    assert.match(await barText(page), /^❚❚ /);

    // A press in the middle of the track seeks to the middle of the song, without a notice.
    // The press lands on a whole pixel, so the times that follow are built from where it went.
    const box = (await page.locator('#ab-track').boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const at = (await song(page))!.position;
    assert.ok(Math.abs(at - 7) < 0.1, `${at}`);

    // A loop from the playhead to 5 seconds later.
    await keys(page, ['BracketLeft']);
    await noticeShown(page, `Loop start ${formatTime(at)}; press ] to set the end`);
    await keys(page, ['Shift+BracketRight']);
    await page.waitForFunction((t) => Math.abs(window.__quillbarPage!.app.song!.position() - t) < 0.001, at + 5);
    await keys(page, ['BracketRight']);
    const loop = `${formatTime(at)}–${formatTime(at + 5)}`;
    await noticeShown(page, `Looping ${loop}`);
    const paused = `❚❚ take.wav ${formatTime(at + 5)} / 0:14.0 loop ${loop} 90%`;
    assert.equal(await barText(page), paused);

    // Reconnect: the page reloads and puts everything back.
    await page.evaluate(() => {
      const app = window.__quillbarPage!.app;
      app.currentPath = '/docs/riff.quillbar';
    });
    const reloaded = page.waitForEvent('load');
    await command(page, 'reconnectAudio');
    await reloaded;
    await ready(page);
    await noticeShown(page, 'Audio reconnected. Undo history starts fresh.');
    assert.equal(await barText(page), paused);
    const restored = await page.evaluate(() => {
      const app = window.__quillbarPage!.app;
      return {
        path: app.currentPath,
        dirty: app.engine.dirty(),
        title: (window as any).__fakeHost.state.title as string,
        stored: sessionStorage.getItem('quillbar-reconnect'),
        cursor: app.engine.cursor(),
      };
    });
    assert.equal(restored.path, '/docs/riff.quillbar');
    assert.equal(restored.cursor, 3);
    assert.equal(restored.stored, null);
    assert.equal(restored.dirty, true, 'a song loaded by hand left the document changed');
    assert.equal(restored.title, '● riff.quillbar — Quillbar');
    // The undo history starts fresh.
    await keys(page, ['Ctrl+KeyZ']);
    await noticeShown(page, 'Nothing to undo');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
