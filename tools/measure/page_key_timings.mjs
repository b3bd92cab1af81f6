// The whole page (engine, view and all) in headless Chromium with the browser tests' fake
// host: a note key at the end of 16 bars, the same again, and a burst of ten keys 30 ms
// apart at the end of 200 bars, each from the first key until the view settled, with the
// drawing's own time as the view reports it and how many drawings it took, and the recovery
// copy's engine call after one more key. Each figure is the median of RUNS fresh pages.
// Needs the built page (assets/). Prints JSON, in ms.
//   node tools/measure/page_key_timings.mjs [RUNS]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeHostScript, fileUnder, launchChromium, startServer } from '../page_server.mjs';
import { medianOfRuns } from './median_of_runs.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const assets = path.join(root, 'assets');
const runs = Number(process.argv[2] ?? '3');

const fakeHost = await fakeHostScript(root);
const server = await startServer((u) => fileUnder(assets, u.pathname));
const browser = await launchChromium();

/** `count` note keys `gap` ms apart, as the self-test sends them; answers ms until settled. */
function typeNotes(page, count, gap) {
  return page.evaluate(
    async ([count, gap]) => {
      const t0 = performance.now();
      for (let i = 0; i < count; i++) {
        window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Digit3', cancelable: true }));
        if (gap > 0 && i < count - 1) await new Promise((r) => setTimeout(r, gap));
      }
      await window.__quillbarPage.settled();
      return performance.now() - t0;
    },
    [count, gap],
  );
}

/** One fresh page: the figures of each measure, in ms. */
async function measure() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.addInitScript('window.__fakeHostSeed = {};');
  await page.addInitScript({ content: fakeHost });
  await page.goto(server.url);
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await page.evaluate(() => window.__quillbarPage.settled());
  const renders = () => page.evaluate(() => window.__quillbarPage.diagnostics().renders);
  const figures = {};
  const lap = async (label, count, gap) => {
    const before = await renders();
    figures[`${label}.settleMs`] = await typeNotes(page, count, gap);
    const times = await page.evaluate(() => window.__quillbarPage.renderTimes());
    figures[`${label}.engineRenderMs`] = times[times.length - 1].ms;
    figures[`${label}.renders`] = (await renders()) - before;
  };
  // 16 bars of quarter notes, then one more key, twice; then on to 200 bars and ten keys.
  await typeNotes(page, 63, 0);
  await lap('bars16.oneKey', 1, 0);
  await lap('bars16.oneKeyAgain', 1, 0);
  await typeNotes(page, 800 - 65 - 10, 0);
  await lap('bars200.burst10', 10, 30);
  // The recovery copy's engine call after one more key, a copy having been taken before:
  // what a copy taken between two keys of long typing costs.
  await page.evaluate(() => window.__quillbarPage.app.engine.documentFileQuoted());
  await typeNotes(page, 1, 0);
  figures['bars200.copyAfterKeyMs'] = await page.evaluate(() => {
    const t0 = performance.now();
    window.__quillbarPage.app.engine.documentFileQuoted();
    return performance.now() - t0;
  });
  await page.close();
  return figures;
}

try {
  console.log(JSON.stringify(await medianOfRuns(runs, measure), null, 2));
} finally {
  await browser.close();
  await server.close();
}
