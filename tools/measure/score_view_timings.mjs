// The score view on its own in headless Chromium, fed hand-written score text: a note
// added at the end of 16 and of 200 bars (from `show` until settled, and the drawing's
// own time as the view reports it), and a fresh view opening 1,000 bars (first screen,
// all drawn). Each figure is the median of RUNS fresh pages. Needs the built page
// (assets/, with the notation engine). Prints JSON of the figures, in ms.
//   node tools/measure/score_view_timings.mjs [RUNS]
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fileUnder, launchChromium, startServer } from '../page_server.mjs';
import { medianOfRuns } from './median_of_runs.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const assets = path.join(root, 'assets');
const runs = Number(process.argv[2] ?? '3');

const HEAD = '\\track "Bass" \\staff {score tabs} \\tuning (G2 D2 A1 E1)\n';
const BAR = '3.4.4 5.4.4 0.3.4 2.3.4';
let revision = 0;

/** A view input from the content of each bar, as the engine writes one (no ties, no fingers). */
function input(contents) {
  const beats = [];
  contents.forEach((c, bar) => {
    const n = c.trim() === '' ? 0 : c.split(' ').filter((t) => !t.startsWith('\\') && !/^[a-z]+$/.test(t)).length;
    if (n === 0) beats.push({ bar });
    for (let i = 0; i < n; i++) beats.push({ bar, beat: i });
  });
  const bars = contents.map((c, i) => (i === 0 ? `\\clef F4 ${c}` : c));
  return {
    revision: ++revision,
    tex: `${HEAD}${bars.join(' | ')}\n`,
    head: HEAD,
    bars,
    contexts: contents.map((c) => `\\ts(4 4) \\ks C \\clef F4 ${c}`),
    lineBreaks: [],
    beats,
    fingers: [],
    fingerStack: { above: 0, below: 0 },
  };
}

const bars = (n) => input(Array(n).fill(BAR));

// The view alone, as a module the page below loads.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'score-view-timings-'));
await esbuild.build({
  stdin: {
    contents: "import { createScoreView } from './view/score_view';\nwindow.__createScoreView = createScoreView;\n",
    resolveDir: root,
    loader: 'ts',
  },
  outfile: path.join(work, 'view.mjs'),
  bundle: true,
  platform: 'browser',
  format: 'esm',
  target: 'es2022',
  loader: { '.md': 'text' },
  logLevel: 'warning',
});
const css = /href="(assets\/[^"]+\.css)"/.exec(fs.readFileSync(path.join(assets, 'index.html'), 'utf8'))?.[1] ?? '';
const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quillbar</title>
<link rel="icon" href="data:,"><link rel="stylesheet" href="/${css}">
<script type="module" src="/timings/view.mjs"></script></head>
<body><main id="score"></main></body></html>`;

const server = await startServer((u) => {
  if (u.pathname === '/timings.html') return { html };
  if (u.pathname.startsWith('/timings/')) return fileUnder(work, u.pathname.slice('/timings'.length));
  return fileUnder(assets, u.pathname);
});
const browser = await launchChromium();

/** One fresh page: the figures of each measure, in ms. */
async function measure() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.goto(`${server.url}timings.html`);
  await page.waitForFunction(() => '__createScoreView' in window, null, { timeout: 30000 });
  const figures = {};
  // The view in the page's score area, with the idle drawing held off as in the browser tests.
  await page.evaluate(async () => {
    const v = await window.__createScoreView(document.getElementById('score'), {
      base: `${location.origin}/`,
      idleAfterMs: 600_000,
    });
    window.__view = v;
  });
  for (const n of [16, 200]) {
    await page.evaluate(async (i) => {
      window.__view.show(i, 0, null, false);
      await window.__view.settled();
    }, bars(n));
    const ms = await page.evaluate(
      async (i) => {
        const t0 = performance.now();
        window.__view.show(i, 0, null, false);
        await window.__view.settled();
        return performance.now() - t0;
      },
      input([...Array(n).fill(BAR), 'r.1']),
    );
    const times = await page.evaluate(() => window.__view.renderTimes());
    figures[`bars${n}.settleMs`] = ms;
    figures[`bars${n}.engineRenderMs`] = times[times.length - 1].ms;
  }
  // A fresh view opening a long score: the first screen, then the whole drawing.
  const opened = await page.evaluate(async (i) => {
    const el = document.createElement('main');
    el.style.cssText = 'position:absolute;left:0;top:0;width:1280px;height:860px;overflow:auto;z-index:-1';
    document.body.append(el);
    const v = await window.__createScoreView(el, { base: `${location.origin}/` });
    v.show(i, 0, null, false);
    await v.settled();
    const t = v.renderTimes();
    el.remove();
    return t[t.length - 1];
  }, bars(1000));
  figures['open1000.firstScreenMs'] = opened.firstScreenMs;
  figures['open1000.allDrawnMs'] = opened.ms;
  await page.close();
  return figures;
}

try {
  console.log(JSON.stringify(await medianOfRuns(runs, measure), null, 2));
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
