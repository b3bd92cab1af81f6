// Serves the built page (assets/) and the compiled test harnesses (/test/) over a
// local http server, and opens them in Debian's Chromium with the fake host installed.
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import type { Browser, Page } from 'playwright-core';
import { fileUnder, launchChromium, startServer as startPageServer, type Server } from '../../../tools/page_server.mjs';

export const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const assets = path.join(root, 'assets');
const compiled = path.join(root, 'build/page-tests');
export const shots = path.join(root, 'build/page-tests/screenshots');

export function hasEngine(): boolean {
  return fs.existsSync(path.join(assets, 'engine/quillbar-engine.wasm'));
}

/** The built page's style sheet, for harness pages. */
function styleSheet(): string {
  const html = fs.readFileSync(path.join(assets, 'index.html'), 'utf8');
  return /href="(assets\/[^"]+\.css)"/.exec(html)?.[1] ?? '';
}

function harnessPage(name: string): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quillbar</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="/${styleSheet()}">
<script type="module" src="/test/${name}.harness.mjs"></script></head>
<body><main id="score"></main><div id="status" hidden></div><div id="notices"></div><footer id="audiobar" hidden></footer></body></html>`;
}

export type { Server };

/** The built page at /, the harness pages at /test/NAME.html with their compiled scripts. */
export function startServer(): Promise<Server> {
  return startPageServer((url) => {
    const m = /^\/test\/([\w-]+)\.html$/.exec(url.pathname);
    if (m) return { html: harnessPage(m[1]) };
    if (url.pathname.startsWith('/test/')) return fileUnder(path.join(compiled, 'harness'), url.pathname.slice(6));
    return fileUnder(assets, url.pathname);
  });
}

export const launch = launchChromium;

/** Records the page's failures: uncaught errors, console errors and failed requests. */
export function watch(page: Page): string[] {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  page.on('response', (r) => {
    if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`);
  });
  return errors;
}

/** Opens a page with the fake host in place; `seed` presets the host's state. */
export async function openPage(
  browser: Browser,
  url: string,
  seed: object = {},
  viewport = { width: 1280, height: 860 },
): Promise<{ page: Page; errors: string[] }> {
  const page = await browser.newPage({ viewport });
  const errors = watch(page);
  await page.addInitScript(`window.__fakeHostSeed = ${JSON.stringify(seed)};`);
  await page.addInitScript({ path: path.join(compiled, 'fake_host.js') });
  await page.goto(url);
  return { page, errors };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

export interface BrowserSession {
  /** A reason to skip the file's tests, or false. */
  readonly skip: string | false;
  readonly browser: Browser;
  /** The server's root address, ending in "/". */
  readonly url: string;
  /** Resolves once both run: for a file's own start-up hooks, which may run first. */
  ready(): Promise<void>;
}

/** The server and Chromium for one test file: started before its tests, closed after them. */
export function useBrowser({ needsEngine = true } = {}): BrowserSession {
  const skip = needsEngine && !hasEngine() ? 'the WebAssembly engine is not built' : false;
  let server: Server | undefined;
  let browser: Browser | undefined;
  let starting: Promise<void> | undefined;
  const ready = (): Promise<void> =>
    (starting ??= (async () => {
      server = await startServer();
      browser = await launch();
    })());
  before(async () => {
    if (!skip) await ready();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    skip,
    ready,
    get browser() {
      return browser as Browser;
    },
    get url() {
      return (server as Server).url;
    },
  };
}

/** A bare page holding one of the harnesses in support/ (`name` without ".harness.ts"). */
export async function openHarness(
  session: BrowserSession,
  name: string,
  seed?: object,
  viewport = { width: 1280, height: 860 },
): Promise<{ page: Page; errors: string[] }> {
  return openPage(session.browser, `${session.url}test/${name}.html`, seed, viewport);
}
