// The scripted self-test on the real page: the script comes from the fake host,
// the results go back to it, then the page asks to quit.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';
import { wavBytes } from './support/songs';

const session = useBrowser();
const skip = session.skip;

async function run(seed: object): Promise<{ page: Page; state: any }> {
  const { page } = await openPage(session.browser, session.url, { resultsPath: '/tmp/results.json', ...seed });
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await page.waitForFunction(() => {
    const s = (window as any).__fakeHost.state;
    return s.quit !== null || s.calls.some((c: any) => c.name === 'selftest_keys');
  });
  await new Promise((r) => setTimeout(r, 300));
  await page
    .waitForFunction(() => (window as any).__fakeHost.state.quit !== null, null, { timeout: 20000 })
    .catch(() => undefined);
  return { page, state: await page.evaluate(() => (window as any).__fakeHost.state) };
}

describe('self-test', { skip }, () => {
  test('a script of keys is played and its results written before quitting', async () => {
    const { page, state } = await run({ selftestKeys: '3 @wait:x 5 Shift+7' });
    assert.equal(state.quit, 'quit');
    const r = JSON.parse(state.results);
    assert.equal(r.keys, '3 @wait:x 5 Shift+7');
    assert.equal(r.entries, 3);
    assert.equal(r.cursor, 3);
    assert.equal(typeof r.lastKeyMs, 'number');
    assert.ok(typeof r.gpBytes === 'number' && r.gpBytes > 1000, String(r.gpBytes));
    assert.deepEqual(r.overlays, ['palette-backdrop:none', 'help-backdrop:none']);
    assert.equal(r.caret.hidden, false);
    assert.match(r.caret.left, /^[\d.]+px$/);
    assert.ok(r.view.renders >= 1 && r.view.hasScore);
    assert.match(r.statusText, /quarter/);
    assert.equal(r.audio.state, null);
    assert.ok(!state.results.includes('\n  '));
    await page.close();
  });

  test('a key token that does not parse stops the run: no results, no quit', async () => {
    const { page, state } = await run({ selftestKeys: '3 Foo 5' });
    assert.equal(state.results, null);
    assert.equal(state.quit, null);
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.cursor()), 1);
    await page.close();
  });

  test('a script ending in Reconnect audio writes the results of the reloaded page', async () => {
    const script = '@audio:/songs/take.wav 3 5 Mod+[ @cmd:reconnectAudio';
    const { page } = await openPage(session.browser, session.url, {
      resultsPath: '/tmp/results.json',
      selftestKeys: script,
      files: { '/songs/take.wav': wavBytes(6) },
    });
    // The first page reloads and must not quit on its way out; the reloaded one writes and quits.
    await page.waitForEvent('load');
    await page.waitForFunction(() => (window as any).__fakeHost.state.quit !== null, null, { timeout: 30000 });
    const state = await page.evaluate(() => (window as any).__fakeHost.state);
    const r = JSON.parse(state.results);
    assert.equal(r.keys, script);
    assert.deepEqual([r.entries, r.cursor], [2, 2]);
    assert.equal(r.audio.state.speed, 90);
    assert.equal(r.audio.bar, '❚❚ take.wav 0:00.0 / 0:06.0 no loop 90%');
    assert.equal(r.audio.barHidden, false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('quillbar-reconnect')), null);
    await page.close();
  });

  test('without a results path the run ends before quitting', async () => {
    const { page, state } = await run({ selftestKeys: '3', resultsPath: null });
    assert.equal(state.quit, null);
    assert.ok(state.calls.some((c: any) => c.name === 'save_results'));
    await page.close();
  });
});
