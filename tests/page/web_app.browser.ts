// The web edition as an app: the self-test through the address, an offline start from
// what the service worker kept, and the content security policy holding throughout.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { entries, noticeShown, openWeb, press, ready, useWebEdition, watch } from './support/web';

const session = useWebEdition();
const skip = session.skip;

describe('web edition: app', { skip }, () => {
  test('the self-test runs the key script of the address and tells its results', async () => {
    const context = await session.browser.newContext();
    const page = await context.newPage();
    const line = page.waitForEvent('console', {
      predicate: (m) => m.text().startsWith('quillbar-selftest: '),
      timeout: 60000,
    });
    // "+" stays a plus: only %20 is a space.
    await page.goto(`${session.url}index.html?selftest=3%20Shift+5`);
    const results = JSON.parse((await line).text().slice('quillbar-selftest: '.length));
    assert.equal(results.keys, '3 Shift+5');
    assert.equal(results.entries, 2);
    assert.ok(results.gpBytes > 0);
    if (!page.isClosed()) {
      const onPage = await page.evaluate(() => (window as any).quillbarSelfTestResults);
      assert.deepEqual(onPage, results);
    }
    await context.close();
  });

  test('a second visit starts and edits with the network off', async () => {
    const context = await session.browser.newContext();
    const { page, errors } = await openWeb(context, session.url);
    // Installed once every file is kept.
    await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
      return reg.active?.state;
    });
    // The song player's SoundFont is among them, though nothing was played yet.
    const kept = await page.evaluate(async () => {
      const names = await caches.keys();
      const cache = await caches.open(names.find((n) => n.startsWith('quillbar-'))!);
      return (await cache.keys()).map((r) => new URL(r.url).pathname);
    });
    for (const p of [
      '/',
      '/alphatab/soundfont/sonivox.sf2',
      '/alphatab/alphaTab.worker.mjs',
      '/engine/quillbar-engine.wasm',
    ])
      assert.ok(kept.includes(p), p);

    await context.setOffline(true);
    await page.reload();
    await ready(page);
    await press(page, ['Digit3', 'Digit5']);
    assert.equal(await entries(page), 2);
    // The notation engine's workers drew it.
    assert.ok(await page.evaluate(() => document.querySelectorAll('#score svg').length > 0));
    // Playing needs the worklet and the SoundFont, both from the cache.
    await press(page, ['Shift+Backslash']);
    await noticeShown(page, 'Playing');
    await context.setOffline(false);
    assert.deepEqual(
      errors.filter((e) => !e.includes('net::ERR_INTERNET_DISCONNECTED')),
      [],
    );
    await context.close();
  });

  test('the installed app opens the file it was started with', async () => {
    // Installing needs a real profile, not the private contexts of the other tests.
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbar-app-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
    });
    try {
      const { page } = await openWeb(context, session.url, []);
      await press(page, ['Digit3', 'Digit5']);
      const file = path.join(profile, 'riff.quillbar');
      fs.writeFileSync(file, await page.evaluate(() => window.__quillbarPage!.app.engine.documentFile()));
      const cdp = await context.newCDPSession(page);
      assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
      const manifestId = session.url;
      await cdp.send('PWA.install' as never, { manifestId } as never);
      const opened = context.waitForEvent('page');
      await cdp.send('PWA.launchFilesInApp' as never, { manifestId, files: [file] } as never);
      const app = await opened;
      const errors = watch(app);
      await ready(app);
      await noticeShown(app, 'Opened riff.quillbar');
      assert.equal(await entries(app), 2);
      assert.match((await app.evaluate(() => window.__quillbarPage!.app.currentPath))!, /^web:\d+\/riff\.quillbar$/);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });
});
