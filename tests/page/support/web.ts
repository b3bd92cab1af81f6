// The web edition's static build (build/web/) served as tools/web_server.mjs serves it,
// opened in Debian's Chromium with the real browser host. The one stand-in: the file
// pickers, which answer handles from the Origin Private File System by names the test
// queues (`window.__picks`); everything behind them is the browser's own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from '../../../tools/page_server.mjs';
import { serveWeb } from '../../../tools/web_server.mjs';
import { watch } from './browser';

export { watch };

export const root = process.env.QUILLBAR_ROOT ?? process.cwd();
export const webDir = path.join(root, 'build/web');

export interface WebSession {
  readonly skip: string | false;
  readonly browser: Browser;
  readonly url: string;
}

/** The server and Chromium for one test file. */
export function useWebEdition(): WebSession {
  const skip = fs.existsSync(path.join(webDir, 'engine/quillbar-engine.wasm'))
    ? false
    : 'the web edition is not built (build/web)';
  let server: { url: string; close(): Promise<void> } | undefined;
  let browser: Browser | undefined;
  before(async () => {
    if (skip) return;
    server = await serveWeb(webDir);
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    skip,
    get browser() {
      return browser as Browser;
    },
    get url() {
      return (server as { url: string }).url;
    },
  };
}

/** The picker stand-in: names queued in `window.__picks` become OPFS handles; an empty queue cancels. */
export const OPFS_PICKERS = `(() => {
  const handle = (name) => navigator.storage.getDirectory().then((d) => d.getFileHandle(name, { create: true }));
  const picks = { open: [], save: [], calls: [] };
  const next = (list, options) => {
    picks.calls.push(options);
    const name = list.shift();
    if (name === undefined) return Promise.reject(new DOMException('The user aborted a request.', 'AbortError'));
    return handle(name);
  };
  window.__picks = picks;
  Object.defineProperty(window, 'showOpenFilePicker', { configurable: true, value: (o) => next(picks.open, o).then((h) => [h]) });
  Object.defineProperty(window, 'showSaveFilePicker', { configurable: true, value: (o) => next(picks.save, o) });
})();`;

/** A browser without the File System Access API (as Firefox and Safari are). */
export const NO_FILE_ACCESS = `(() => {
  for (const name of ['showOpenFilePicker', 'showSaveFilePicker', 'showDirectoryPicker'])
    Object.defineProperty(window, name, { configurable: true, value: undefined });
})();`;

export const CSP_WATCH = `document.addEventListener('securitypolicyviolation', (e) =>
  console.error('content security policy: ' + e.violatedDirective + ' ' + e.blockedURI));`;

/** Opens the web edition in `context` and waits for its first drawing. */
export async function openWeb(
  context: BrowserContext,
  url: string,
  scripts: string[] = [OPFS_PICKERS],
): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage({ viewport: { width: 1280, height: 860 } } as never);
  const errors = watch(page);
  await page.addInitScript(CSP_WATCH);
  for (const s of scripts) await page.addInitScript(s);
  await page.goto(url);
  await ready(page);
  return { page, errors };
}

export async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 60000 });
  await page.evaluate(() => window.__quillbarPage!.settled());
}

/** Real key presses (trusted, with the user activation a picker or permission asks for). */
export async function press(page: Page, keys: string[]): Promise<void> {
  for (const k of keys) await page.keyboard.press(k);
  await page.evaluate(() => window.__quillbarPage!.settled());
}

export const noticeShown = (page: Page, text: string, timeout = 15000) =>
  page.waitForFunction((text) => [...document.querySelectorAll('.notice')].some((n) => n.textContent === text), text, {
    timeout,
  });

export const entries = (page: Page): Promise<number> =>
  page.evaluate(() => (window.__quillbarPage!.app.engine.document() as any).tracks[0].entries.length);

export const opfsText = (page: Page, name: string): Promise<string> =>
  page.evaluate(
    async (name) => (await (await (await navigator.storage.getDirectory()).getFileHandle(name)).getFile()).text(),
    name,
  );

/** The keys of the recovery copies in the web edition's IndexedDB. */
export const recoveryKeys = (page: Page): Promise<string[]> =>
  page.evaluate(
    () =>
      new Promise<string[]>((resolve, reject) => {
        const open = indexedDB.open('quillbar');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const keys = open.result.transaction('recovery').objectStore('recovery').getAllKeys();
          keys.onsuccess = () => {
            open.result.close();
            resolve(keys.result.map(String).sort());
          };
        };
      }),
  );

/** Waits until this tab's recovery copy is written (a moment after a change). */
export async function copyWritten(page: Page): Promise<string> {
  const own = `${await page.evaluate(() => sessionStorage.getItem('quillbar-tab'))}.recovery`;
  for (let i = 0; i < 100 && !(await recoveryKeys(page)).includes(own); i++) await page.waitForTimeout(100);
  assert.ok((await recoveryKeys(page)).includes(own), `no copy ${own}`);
  return own;
}

/** After quitting the page says it is done; the browser may also close the tab. */
export const pageEnded = (page: Page): Promise<unknown> =>
  Promise.race([page.waitForEvent('close'), page.waitForSelector('.web-ended')]);
