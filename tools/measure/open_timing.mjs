// Opening a score from another program against opening the same song as a .quillbar
// document, on the built page in headless Chromium with the browser tests' fake host:
// from the Open effect to the first screen drawn (the notice shown and the view settled).
// Prints JSON: the medians of each, in ms, and their ratio.
//   node tools/measure/open_timing.mjs FILE [RUNS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeHostScript, fileUnder, launchChromium, startServer } from '../page_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [file, runsText = '3'] = process.argv.slice(2);
const name = path.basename(file);
const fakeHost = await fakeHostScript(root);

const server = await startServer((u) => fileUnder(path.join(root, 'assets'), u.pathname));
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
await page.addInitScript({ content: fakeHost });
await page.goto(server.url);
await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 60000 });
await page.evaluate(() => window.__quillbarPage.settled());
await page.evaluate(
  ([p, bytes]) => {
    window.__fakeHost.state.files[p] = bytes;
  },
  [`/in/${name}`, [...fs.readFileSync(file)]],
);

/** Opens a path through the Open effect; answers the ms to the notice and a settled view. */
const open = (p, notice) =>
  page.evaluate(
    async ([p, notice]) => {
      const host = window.__fakeHost.state;
      host.answers.confirm_discard = [true];
      host.answers.pick_open = [p];
      const t0 = performance.now();
      void window.__quillbarPage.app.effects.get('open')({ type: 'open' });
      const shown = () => [...document.querySelectorAll('.notice')].some((n) => n.textContent.startsWith(notice));
      while (!shown()) await new Promise((r) => setTimeout(r, 5));
      // The drawing starts from the refresh that shows the notice: wait a frame for it, then for it to end.
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      await window.__quillbarPage.settled();
      const ms = performance.now() - t0;
      if (!document.querySelector('#score svg')) throw new Error('nothing drawn');
      for (const n of document.querySelectorAll('.notice')) n.remove();
      return ms;
    },
    [p, notice],
  );

const times = { foreign: [], document: [] };
try {
  await open(`/in/${name}`, `Opened ${name}`);
  // The same song as our own document, saved by the page.
  await page.evaluate(() => {
    window.__fakeHost.state.answers.pick_save = ['/in/song.quillbar'];
    void window.__quillbarPage.app.effects.get('save')({ type: 'save', as: true });
  });
  await page.waitForFunction(() => typeof window.__fakeHost.state.files['/in/song.quillbar'] === 'string');
  // A new document between the two, so that each draws afresh: the view keeps the drawing
  // of runs that did not change, and the two are the same song.
  const startNew = () =>
    page.evaluate(async () => {
      window.__fakeHost.state.answers.confirm_discard = [true];
      await window.__quillbarPage.app.effects.get('new')({ type: 'new' });
      await window.__quillbarPage.settled();
    });
  for (let i = 0; i < Number(runsText); i++) {
    await startNew();
    times.foreign.push(await open(`/in/${name}`, `Opened ${name}`));
    await startNew();
    times.document.push(await open('/in/song.quillbar', 'Opened song.quillbar'));
  }
} finally {
  await browser.close();
  await server.close();
}
const median = (xs) => Math.round([...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]);
const [foreign, document] = [median(times.foreign), median(times.document)];
console.log(
  JSON.stringify({
    file: name,
    load: os.loadavg()[0],
    foreign,
    document,
    ratio: +(foreign / document).toFixed(2),
    times,
  }),
);
