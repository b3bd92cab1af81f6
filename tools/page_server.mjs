// The built page served to headless Chromium: shared by the browser tests and the typing
// measurements, so that both see the page as the same server and browser flags give it.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import * as esbuild from 'esbuild';
import { chromium } from 'playwright-core';
import { TYPES } from './content_types.mjs';

/**
 * Serves on a free local port what `resolve` finds for each address: `{ html }` for a page
 * made on the spot, `{ file }` for a file, or null for "not found".
 */
export async function startServer(resolve) {
  const server = http.createServer((req, res) => {
    const found = resolve(new URL(req.url ?? '/', 'http://localhost'));
    if (found && 'html' in found) {
      res.writeHead(200, { 'content-type': TYPES['.html'] });
      res.end(found.html);
      return;
    }
    const notFound = () => {
      res.writeHead(404);
      res.end();
    };
    if (!found) return notFound();
    fs.readFile(found.file, (err, data) => {
      if (err) return notFound();
      res.writeHead(200, { 'content-type': TYPES[path.extname(found.file)] ?? 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections();
        server.close(() => r());
      }),
  };
}

/** The file under `dir` that an address names, or null when it would lie outside. */
export function fileUnder(dir, pathname) {
  const file = path.join(dir, pathname === '/' ? 'index.html' : decodeURIComponent(pathname));
  return file.startsWith(dir) ? { file } : null;
}

// Software only, no sandbox, autoplay allowed; key and wheel scrolls land at once: under
// load Chromium can drop a key scroll that arrives while the previous smooth one finishes.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      '--disable-smooth-scrolling',
    ],
  });
}

/** The in-page fake host as one script, for pages the measurements drive without a window. */
export async function fakeHostScript(root) {
  const built = await esbuild.build({
    absWorkingDir: root,
    entryPoints: [path.join(root, 'tests/page/support/fake_host.ts')],
    bundle: true,
    platform: 'browser',
    format: 'iife',
    target: 'es2022',
    write: false,
    logLevel: 'warning',
  });
  return built.outputFiles[0].text;
}
