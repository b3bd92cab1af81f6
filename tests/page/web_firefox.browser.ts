// The web edition in Debian's Firefox ESR, driven headless over WebDriver BiDi: a browser
// without the File System Access API, so Save and the exports download the file. No
// stand-in: the browser lacks the pickers by itself.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';
import { serveWeb } from '../../tools/web_server.mjs';
import { webDir } from './support/web';

const firefox = process.env.FIREFOX_PATH ?? '/usr/bin/firefox-esr';
const skip = !fs.existsSync(path.join(webDir, 'engine/quillbar-engine.wasm'))
  ? 'the web edition is not built (build/web)'
  : !fs.existsSync(firefox)
    ? `no Firefox at ${firefox}`
    : false;

let server: { url: string; close(): Promise<void> };
let browser: Browser;
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'quillbar-firefox-'));

before(async () => {
  if (skip) return;
  server = await serveWeb(webDir);
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefox,
    headless: true,
    protocolTimeout: 120000,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
    },
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(downloads, { recursive: true, force: true });
});

const notices = (page: Page): Promise<string[]> =>
  page.evaluate(() => [...document.querySelectorAll('.notice')].map((n) => n.textContent ?? ''));
async function shortcut(page: Page, code: string): Promise<void> {
  await page.keyboard.down('Control');
  await page.keyboard.press(code as never);
  await page.keyboard.up('Control');
}
async function waitForFile(name: string): Promise<string> {
  const file = path.join(downloads, name);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  return fs.readFileSync(file, 'utf8');
}

describe('web edition in Firefox ESR', { skip }, () => {
  test('Save and the Guitar Pro export download their files', async () => {
    const page = await browser.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(server.url);
    await page.waitForFunction(() => !!window.__quillbarPage, { timeout: 60000 });
    await page.evaluate(() => window.__quillbarPage!.settled());
    assert.equal(await page.evaluate(() => typeof (window as any).showSaveFilePicker), 'undefined');

    await page.keyboard.press('Digit3');
    await page.keyboard.press('Digit5');
    await shortcut(page, 'KeyS');
    await page.waitForFunction(() => document.title === 'Untitled.quillbar \u2014 Quillbar', { timeout: 15000 });
    const text = await waitForFile('Untitled.quillbar');
    assert.equal(JSON.parse(text).doc.tracks[0].entries.length, 2);
    await page.waitForFunction(
      () => [...document.querySelectorAll('.notice')].some((n) => n.textContent === 'Downloaded Untitled.quillbar'),
      { timeout: 15000 },
    );
    assert.ok((await notices(page)).includes('Saved Untitled.quillbar'));

    // The exports download too. (Open's file input is not tried here: headless Firefox
    // cancels a file dialog as soon as it opens.)
    await page.evaluate(() => window.__quillbarPage!.app.effects.get('exportGp')!({ type: 'exportGp' } as never));
    await page.waitForFunction(
      () => [...document.querySelectorAll('.notice')].some((n) => n.textContent === 'Downloaded Untitled.gp'),
      { timeout: 15000 },
    );
    assert.ok((await notices(page)).includes('Exported Untitled.gp'));
    await waitForFile('Untitled.gp');
    assert.deepEqual([...fs.readFileSync(path.join(downloads, 'Untitled.gp')).subarray(0, 2)], [0x50, 0x4b]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
