// Typing figures in headless Chromium: the built page with the browser tests' fake host,
// the same key scripts as the window run (self-test mode, one page per figure), and ten
// keys typed 30 ms apart on a long score. Prints JSON of the figures.
//   node tools/measure/measure_chromium.mjs --assets DIR --scripts FILE [--burst-bars 257]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { fakeHostScript, fileUnder, launchChromium, startServer } from '../page_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { values: args } = parseArgs({
  options: {
    assets: { type: 'string', default: path.join(root, 'assets') },
    scripts: { type: 'string' },
    'burst-bars': { type: 'string', default: '257' },
    timeout: { type: 'string', default: '900' },
  },
});
const assets = path.resolve(args.assets);
const scripts = JSON.parse(fs.readFileSync(args.scripts, 'utf8'));
const timeoutMs = Number(args.timeout) * 1000;

const fakeHost = await fakeHostScript(root);

const server = await startServer((u) => fileUnder(assets, u.pathname));
const url = server.url;
const browser = await launchChromium();

/** Runs a key script in self-test mode; answers the page (left open) and the results. */
async function selfTest(script) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(
    `window.__fakeHostSeed = ${JSON.stringify({ selftestKeys: script, resultsPath: '/results' })};`,
  );
  await page.addInitScript({ content: fakeHost });
  const started = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.__fakeHost.state.quit !== null, null, { timeout: timeoutMs, polling: 200 });
  const text = await page.evaluate(() => window.__fakeHost.state.results);
  return { page, errors, seconds: Math.round((Date.now() - started) / 1000), results: text ? JSON.parse(text) : null };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const figures = { label: 'chromium', assets, load: os.loadavg(), keys: {} };
try {
  for (const [name, script] of Object.entries(scripts)) {
    if (name.startsWith('build-')) continue;
    const { page, errors, seconds, results } = await selfTest(script);
    figures.keys[name] = results
      ? { lastKeyMs: results.lastKeyMs, entries: results.entries, runSeconds: seconds }
      : { error: `no results; ${errors.join('; ')}` };
    console.error(`chromium ${name}: ${JSON.stringify(figures.keys[name])}`);
    await page.close();
  }
  // Ten note keys typed 30 ms apart at the end of a long score, through the browser's own input.
  const built = Object.keys(scripts)
    .filter((k) => k.startsWith('build-'))
    .map((k) => Number(k.slice(6)));
  const bars = built.includes(Number(args['burst-bars'])) ? args['burst-bars'] : String(Math.max(...built));
  const { page, results } = await selfTest(scripts[`build-${bars}`]);
  if (results) {
    const before = (await page.evaluate(() => window.__quillbarPage.keyTimings())).length;
    const t0 = Date.now();
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press(i % 2 === 0 ? 'Digit7' : 'Digit9');
      if (i < 9) await sleep(30);
    }
    await page.evaluate(() => window.__quillbarPage.settled());
    const total = Date.now() - t0;
    // Each key's own time until the view settled after it.
    await page.waitForFunction((n) => window.__quillbarPage.keyTimings().length >= n, before + 10, {
      timeout: timeoutMs,
    });
    const each = (await page.evaluate(() => window.__quillbarPage.keyTimings())).slice(before).map(Math.round);
    figures.burst = {
      bars: Number(bars),
      firstKeyToSettledMs: total,
      lastKeyToSettledMs: each[each.length - 1],
      perKeyMs: each,
    };
  } else {
    figures.burst = { error: 'the score was not built' };
  }
  console.error(`chromium burst: ${JSON.stringify(figures.burst)}`);
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
figures.loadAfter = os.loadavg();
process.stdout.write(JSON.stringify(figures));
