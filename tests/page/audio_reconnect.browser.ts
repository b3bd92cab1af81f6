// "Reconnect audio" across a real reload of the page: the snapshot goes through
// session storage, the song is read again through the host and put back where it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import type { Page } from 'playwright-core';
import { openHarness, useBrowser } from './support/browser';
import { wavBytes } from './support/songs';

const session = useBrowser({ needsEngine: false });

const SONG = '/songs/take.wav';

async function reconnect(page: Page): Promise<void> {
  const loaded = page.waitForEvent('load');
  await page.evaluate(() => void setTimeout(() => (window as any).audioPage.reconnect(), 0));
  await loaded;
}

test('reconnect brings back the document state, the song and its position', async () => {
  const { page } = await openHarness(session, 'audio_reconnect', { files: { [SONG]: wavBytes(6, { hz: 330 }) } });
  await page.waitForFunction(() => !!(window as any).audioPage);
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), false, 'nothing to restore at first');

  // Work on a document with a song, then reconnect.
  assert.deepEqual(await page.evaluate((song) => (window as any).audioPage.side().songs.loadSong(song), SONG), {
    ok: true,
  });
  await page.evaluate(() => {
    const p = (window as any).audioPage;
    Object.assign(p.editor, { entries: 5, cursor: 3, duration: 8, metronome: true, tuplet: 5, undo: 4 });
    p.app.currentPath = '/docs/riff.quillbar';
    p.side().player.play(1);
  });
  await page.waitForFunction(() => (window as any).audioPage.side().player.position() > 1.2);
  await page.evaluate(() => {
    const player = (window as any).audioPage.side().player;
    player.pause();
    player.seek(3.25);
  });
  await reconnect(page);

  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), true);
  const after = await page.evaluate(() => {
    const p = (window as any).audioPage;
    const e = p.editor;
    return {
      notices: p.notices,
      editor: {
        cursor: e.cursor,
        duration: e.duration,
        metronome: e.metronome,
        tuplet: e.tuplet,
        triplet: e.triplet,
        dirty: e.dirty,
        undo: e.undo,
      },
      path: p.app.currentPath,
      position: p.side().player.position(),
      playing: p.side().player.playing(),
      song: e.audio && e.audio.path,
      bar: p.bar(),
      left: sessionStorage.getItem('quillbar-reconnect'),
    };
  });
  assert.deepEqual(after.notices, ['Loaded take.wav (0:06.0)', 'Audio reconnected. Undo history starts fresh.']);
  assert.deepEqual(after.editor, {
    cursor: 3,
    duration: 8,
    metronome: true,
    tuplet: 5,
    triplet: false,
    dirty: true,
    undo: 0,
  });
  assert.equal(after.path, '/docs/riff.quillbar');
  assert.equal(after.song, SONG);
  assert.ok(Math.abs(after.position - 3.25) < 0.01, `${after.position}`);
  assert.equal(after.playing, false);
  assert.equal((after.bar ?? '').replace(/\s+/g, ' ').trim(), '❚❚ take.wav 0:03.2 / 0:06.0 no loop 100%');
  assert.equal(after.left, null);

  // The snapshot is read once: another reload starts plainly.
  await page.reload();
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), false);

  // A song that has gone meanwhile: the rest is restored without it.
  await page.evaluate((song) => (window as any).audioPage.side().songs.loadSong(song), SONG);
  await page.evaluate(() => Object.assign((window as any).audioPage.editor, { entries: 2, cursor: 9 }));
  await reconnect(page);
  await page.evaluate((song) => delete (window as any).__fakeHost.state.files[song], SONG);
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), true);
  const gone = await page.evaluate(() => {
    const p = (window as any).audioPage;
    return {
      notices: p.notices,
      cursor: p.editor.cursor,
      song: p.editor.audio,
      hidden: document.getElementById('audiobar')!.hidden,
    };
  });
  assert.deepEqual(gone, {
    notices: ["Couldn't reload the song take.wav", 'Audio reconnected. Undo history starts fresh.'],
    cursor: 2,
    song: null,
    hidden: true,
  });
  await page.close();
});
