// The palette and the help viewer on the real page, with the engine's catalogue and
// Editor behind them: opening with Mod+K, running commands, and keys that must not
// reach the Editor while a panel is open.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';

const session = useBrowser();
const skip = session.skip;

let page: Page;
let errors: string[];
/** Why the tests cannot run on this engine yet, or false. */
let missing: string | false = false;
/** How many commands the engine's catalogue holds: the palette lists each once. */
let catalogue = 0;

const settled = (): Promise<void> => page.evaluate(() => window.__quillbarPage!.settled());
const editor = (): Promise<{ cursor: number; selection: unknown }> =>
  page.evaluate(() => {
    const e = window.__quillbarPage!.app.engine;
    return { cursor: e.cursor(), selection: e.selection() };
  });
const notices = (): Promise<string[]> => page.$$eval('#notices .notice', (n) => n.map((e) => e.textContent ?? ''));
const panels = (): Promise<string[]> =>
  page.$$eval('.palette-backdrop, .help-backdrop', (els) =>
    els.map((e) => `${e.className}:${getComputedStyle(e).display}`),
  );

before(async () => {
  if (skip) return;
  await session.ready();
  ({ page, errors } = await openPage(session.browser, session.url));
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await settled();
  catalogue = await page.evaluate(() => window.__quillbarPage!.app.engine.searchCommands('').length);
  if (catalogue === 0) missing = 'the engine does not answer searchCommands yet';
});

describe('palette and help on the page', { skip }, () => {
  test('Mod+K lists the whole catalogue; typing goes to the search box, not the score', async (t) => {
    if (missing) return t.skip(missing);
    assert.deepEqual(await panels(), ['palette-backdrop:none', 'help-backdrop:none']);
    await page.keyboard.press('Control+KeyK');
    assert.deepEqual(await panels(), ['palette-backdrop:flex', 'help-backdrop:none']);
    const items = await page.$$eval('.palette-list li', (lis) => lis.map((li) => li.textContent));
    assert.equal(items.length, catalogue);
    assert.equal(items[0], 'Section marker…');
    assert.ok(items.includes('SaveCtrl+S') && items.includes('Save as…Ctrl+Shift+S'), items.join(' | '));
    assert.ok(items.includes('Close windowCtrl+W') && items.includes('QuitCtrl+Q'), items.join(' | '));
    await page.keyboard.type('3');
    assert.equal(await page.inputValue('.palette-search'), '3');
    await page.keyboard.press('Escape');
    await settled();
    assert.equal((await editor()).cursor, 0);
    assert.deepEqual(await panels(), ['palette-backdrop:none', 'help-backdrop:none']);
  });

  test('commands run after the palette closes, their notices shown', async (t) => {
    if (missing) return t.skip(missing);
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('metro');
    await page.keyboard.press('Enter');
    await settled();
    assert.ok((await notices()).includes('Metronome on'));
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('tuplet');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('.palette-title'), 'Tuplet');
    await page.keyboard.press('Enter');
    await settled();
    assert.ok((await notices()).includes('A tuplet has 3, 5, 6 or 7 notes'));
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.palette!.isOpen()), false);
  });

  test('the guide keeps every key from the Editor, and its Esc keeps the selection', async (t) => {
    if (missing) return t.skip(missing);
    await page.keyboard.press('Digit3');
    await page.keyboard.press('Digit5');
    await page.keyboard.press('Shift+ArrowLeft');
    await settled();
    const before = await editor();
    assert.deepEqual(before, { cursor: 1, selection: [1, 2] });
    await page.keyboard.press('Control+KeyK');
    await page.keyboard.type('help');
    await page.keyboard.press('Enter');
    assert.deepEqual(await panels(), ['palette-backdrop:none', 'help-backdrop:flex']);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'help');
    for (const key of ['ArrowLeft', 'ArrowDown', 'PageDown', 'Digit7', 'Escape']) await page.keyboard.press(key);
    await settled();
    assert.deepEqual(await panels(), ['palette-backdrop:none', 'help-backdrop:none']);
    assert.deepEqual(await editor(), before);
    assert.deepEqual(errors, []);
  });
});
