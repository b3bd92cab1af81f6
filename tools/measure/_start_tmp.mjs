import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeHostScript, fileUnder, launchChromium, startServer } from '../page_server.mjs';
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fakeHost = await fakeHostScript(root);
const server = await startServer((u) => fileUnder(path.join(root, 'assets'), u.pathname));
const browser = await launchChromium();
const all = [];
for (let i = 0; i < 7; i++) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.addInitScript('window.__fakeHostSeed = {};');
  await page.addInitScript({ content: fakeHost });
  await page.goto(server.url);
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000, polling: 5 });
  const r = await page.evaluate(async () => {
    const a = performance.now();
    await window.__quillbarPage.settled();
    return [a, performance.now()];
  });
  all.push(r.map((x) => Math.round(x)));
  if (i === 3)
    console.log(
      await page.evaluate(
        () =>
          performance
            .getEntriesByType('resource')
            .map(
              (e) => `${Math.round(e.startTime)}-${Math.round(e.responseEnd)} ${e.name.split('/').slice(-2).join('/')}`,
            )
            .join('\n') +
          '\ndcl ' +
          Math.round(performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd),
      ),
    );
  await page.close();
}
all.sort((a, b) => a[1] - b[1]);
console.log(JSON.stringify(all), 'median', all[3]);
await browser.close();
server.close();
