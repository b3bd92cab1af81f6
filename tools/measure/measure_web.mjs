// Figures of the web edition (build/web/ with its real browser host) in headless
// Chromium, in the shape the window's run prints so report.py sets them side by side:
// one note key per key script through "?selftest=", opening a long document (the picker
// answers it from the Origin Private File System; the drawing is timed from when the view
// got it, as the window's opening figure is), and what a first visit downloads.
//   node tools/measure/measure_web.mjs --scripts FILE [--runs 3] [--open-doc FILE --open-bars 257]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { launchChromium } from '../page_server.mjs';
import { serveWeb } from '../web_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { values: args } = parseArgs({
  options: {
    dir: { type: 'string', default: path.join(root, 'build/web') },
    scripts: { type: 'string' },
    runs: { type: 'string', default: '3' },
    'open-doc': { type: 'string' },
    'open-bars': { type: 'string', default: '257' },
    timeout: { type: 'string', default: '900' },
  },
});
const dir = path.resolve(args.dir);
const timeout = Number(args.timeout) * 1000;
const served = [];
const server = await serveWeb(dir, 0, (file, bytes) => served.push({ file, bytes }));
const browser = await launchChromium();

/** Runs a key script in a fresh context (nothing kept from the run before); answers its results. */
async function selfTest(script, prepare = async () => {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await prepare(page);
  const line = page.waitForEvent('console', { predicate: (m) => m.text().startsWith('quillbar-selftest: '), timeout });
  await page.goto(`${server.url}index.html?selftest=${encodeURIComponent(script).replace(/%2B/g, '+')}`);
  const results = JSON.parse((await line).text().slice('quillbar-selftest: '.length));
  await context.close();
  return results;
}

const figures = { label: 'web', dir, load: os.loadavg(), keys: {} };
try {
  // The first visit: every byte the server sent until the service worker kept its files.
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout });
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => window.__quillbarPage.settled()));
    const gzip = served.reduce((n, s) => n + zlib.gzipSync(fs.readFileSync(s.file)).length, 0);
    figures.firstVisit = {
      requests: served.length,
      bytes: served.reduce((n, s) => n + s.bytes, 0),
      gzipBytes: gzip,
      files: served.map((s) => path.relative(dir, s.file)),
    };
    console.error(`web first visit: ${figures.firstVisit.bytes} bytes, ${gzip} gzipped, ${served.length} requests`);
    await context.close();
  }
  const scripts = args.scripts ? JSON.parse(fs.readFileSync(args.scripts, 'utf8')) : {};
  for (const [name, script] of Object.entries(scripts)) {
    if (name.startsWith('build-')) continue;
    const times = [];
    let entries = 0;
    for (let i = 0; i < Number(args.runs); i++) {
      const r = await selfTest(script);
      times.push(r.lastKeyMs);
      entries = r.entries;
    }
    const sorted = [...times].sort((a, b) => a - b);
    figures.keys[name] = { lastKeyMs: sorted[Math.floor((sorted.length - 1) / 2)], runsMs: times, entries };
    console.error(`web ${name}: ${JSON.stringify(figures.keys[name])}`);
  }
  if (args['open-doc']) {
    const text = fs.readFileSync(args['open-doc'], 'utf8');
    const bars = Number(args['open-bars']);
    const r = await selfTest(`@mark Mod+O @wait:${Math.max(8000, bars * 40)} @wait:0`, (page) =>
      page.addInitScript(`(() => {
        const text = ${JSON.stringify(text)};
        Object.defineProperty(window, 'showOpenFilePicker', { value: async () => {
          const h = await (await navigator.storage.getDirectory()).getFileHandle('open.quillbar', { create: true });
          const w = await h.createWritable(); await w.write(text); await w.close();
          return [h];
        } });
      })();`),
    );
    const draws = (r.marked?.draws ?? []).filter((d) => d.bars === bars);
    figures.open = draws.length
      ? { bars, firstScreenMs: Math.round(draws[0].firstScreenMs), allDrawnMs: Math.round(draws[0].ms) }
      : { bars, error: `no drawing of ${bars} bars` };
    console.error(`web opening: ${JSON.stringify(figures.open)}`);
  }
} finally {
  await browser.close();
  await server.close();
}
figures.loadAfter = os.loadavg();
process.stdout.write(JSON.stringify(figures));
