// The help viewer in a browser: opening, scrolling keys, Esc ending at the viewer,
// clicks beside the panel, and how the guide's Markdown comes out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { type Fixture, KEYMAP, type TestWindow, openFixture } from './palette-help-fixture.js';

let fx: Fixture;
before(async () => {
  fx = await openFixture();
  await fx.page.evaluate((keymap) => {
    const w = window as unknown as TestWindow;
    w.log = [];
    w.help = new w.HelpViewer({ keymap, onClose: () => w.log.push('close') });
    // Stands in for the main key handler, installed after the viewer as at start-up:
    // it leaves keys alone while a panel is open and otherwise hands them on (Esc
    // would clear the Editor's selection).
    window.addEventListener(
      'keydown',
      (ev) => {
        if (!w.help.isOpen()) w.log.push(`editor ${ev.code}`);
      },
      true,
    );
  }, KEYMAP);
});
after(async () => {
  await fx?.close();
  assert.deepEqual(fx?.errors ?? [], []);
});

const page = (): Fixture['page'] => fx.page;
const scrollTop = (): Promise<number> => page().$eval('.help', (el) => el.scrollTop);
const helpOpen = (): Promise<boolean> => page().evaluate(() => (window as unknown as TestWindow).help.isOpen());
const log = (): Promise<unknown[]> => page().evaluate(() => (window as unknown as TestWindow).log);

test('open focuses the panel; arrows and Page Down scroll it, Esc closes and goes no further', async () => {
  const p = page();
  assert.equal(await p.isVisible('.help-backdrop'), false);
  await p.evaluate(() => (window as unknown as TestWindow).help.open());
  assert.equal(await p.evaluate(() => document.activeElement?.className), 'help');
  assert.equal(await p.getAttribute('.help', 'aria-label'), 'User guide');
  assert.equal(await p.textContent('.help-hint'), 'Esc to close · arrows and Page Up/Down to scroll');
  await p.keyboard.press('PageDown');
  await p.waitForFunction(() => document.querySelector('.help')!.scrollTop > 300);
  const afterPage = await scrollTop();
  await p.keyboard.press('ArrowDown');
  await p.waitForFunction((t) => document.querySelector('.help')!.scrollTop > t, afterPage);
  await p.keyboard.press('PageUp');
  await p.keyboard.press('Escape');
  assert.equal(await helpOpen(), false);
  assert.deepEqual(await log(), ['close']);
  // With the viewer closed, keys go on to the main handler again.
  await p.keyboard.press('Escape');
  assert.deepEqual(await log(), ['close', 'editor Escape']);
});

test('a press beside the panel closes it, one inside does not', async () => {
  const p = page();
  await p.evaluate(() => {
    const w = window as unknown as TestWindow;
    w.log = [];
    w.help.open();
  });
  await p.click('.help', { position: { x: 30, y: 200 } });
  assert.equal(await helpOpen(), true);
  await p.mouse.click(15, 400);
  assert.equal(await helpOpen(), false);
  assert.deepEqual(await log(), ['close']);
});

test('the guide renders: heading spans, escaped bars in cells, a lone backtick as code', async () => {
  const p = page();
  assert.equal(await p.textContent('.help h1'), 'Quillbar user guide');
  assert.equal(await p.$$eval('.help h2 > span', (s) => s.length > 10), true);
  // The fret key left of 1 is a code span holding one backtick.
  assert.equal(await p.$eval('.help table td code', (c) => c.textContent), '`');
  // It is drawn as a framed, larger key sign, not a speck.
  const sign = await p.$eval('.help table td code', (c) => {
    const style = getComputedStyle(c);
    return { size: parseFloat(style.fontSize), border: style.borderTopWidth, cls: c.className };
  });
  assert.deepEqual(sign, { size: 18, border: '1px', cls: 'key-sign' });
  const chart = await p.$$eval('.help table:last-of-type tr', (rows) =>
    rows.map((r) => [...r.children].map((c) => c.textContent ?? '')),
  );
  assert.deepEqual(chart[1], ['fret key + modifier', 'note', 'Left/Right', 'move', '\\', 'play/pause song']);
  // Escaped bars in a cell stay in it.
  const cells = await p.evaluate(() => {
    const w = window as unknown as TestWindow;
    const h = new w.HelpViewer({ keymap: [], onClose: () => {}, guide: '| a | b |\n|---|---|\n| x \\| y | z |' });
    const panel = [...document.querySelectorAll('.help')].at(-1)!;
    const text = [...panel.querySelectorAll('td')].map((td) => td.textContent);
    h.dispose();
    return text;
  });
  assert.deepEqual(cells, ['x | y', 'z']);
});
