// The palette in a browser: search, arrows, the value form, Esc and clicks outside.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { COMMANDS, type Fixture, KEYMAP, type TestWindow, openFixture } from './palette-help-fixture.js';
import type { CommandInfo } from '../../base/records';

let fx: Fixture;
before(async () => {
  fx = await openFixture();
});
after(async () => {
  await fx?.close();
  assert.deepEqual(fx?.errors ?? [], []);
});

/** A fresh palette; the page records every run and close in window.log. */
async function makePalette(): Promise<void> {
  await fx.page.evaluate(
    ({ keymap, commands }) => {
      const w = window as unknown as TestWindow;
      document.querySelectorAll('.palette-backdrop').forEach((e) => e.remove());
      w.log = [];
      // The catalogue's search: every query word begins some word of title and keywords.
      const search = (query: string): CommandInfo[] => {
        const q = query.toLowerCase().split(/\s+/).filter(Boolean);
        return commands.filter((c: CommandInfo) => {
          const words = `${c.title} ${c.keywords ?? ''}`
            .toLowerCase()
            .split(/[^a-z0-9/]+/)
            .filter(Boolean);
          return q.every((w) => words.some((x) => x.startsWith(w)));
        });
      };
      w.palette = new w.Palette({
        keymap,
        search,
        run: (id, args) => w.log.push(['run', id, args]),
        onClose: () => w.log.push(['close']),
      });
      w.palette.open();
    },
    { keymap: KEYMAP, commands: COMMANDS },
  );
}

const listed = () =>
  fx.page.$$eval('.palette-list li', (lis: Element[]) =>
    lis.map((li) => `${li.classList.contains('selected') ? '> ' : ''}${li.textContent}`),
  );
const log = (): Promise<unknown[]> => fx.page.evaluate(() => (window as unknown as TestWindow).log);
const isOpen = (): Promise<boolean> => fx.page.evaluate(() => (window as unknown as TestWindow).palette.isOpen());

test('opens on an empty query listing every command with its key label', async () => {
  await makePalette();
  const page = fx.page;
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'palette-search');
  assert.equal(await page.getAttribute('.palette', 'aria-label'), 'Command palette');
  assert.deepEqual(await listed(), [
    '> Section marker…',
    'Tempo…',
    'Metronome on/off',
    'SaveCtrl+S',
    'Save as…Ctrl+Shift+S',
    'Help',
  ]);
});

test('arrows wrap, typing filters and resets the selection, Return runs', async () => {
  await makePalette();
  const page = fx.page;
  await page.keyboard.press('ArrowUp');
  assert.equal((await listed()).at(-1), '> Help');
  await page.keyboard.press('ArrowDown');
  assert.equal((await listed())[0], '> Section marker…');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.type('on/');
  assert.deepEqual(await listed(), ['> Metronome on/off']);
  // The arrow keys never move the text caret of the search box.
  assert.equal(await page.$eval('.palette-search', (i) => (i as HTMLInputElement).selectionStart), 3);
  await page.keyboard.press('Enter');
  assert.deepEqual(await log(), [['close'], ['run', 'metronome', {}]]);
  assert.equal(await isOpen(), false);
  assert.equal(await page.isVisible('.palette-backdrop'), false);
});

test('no match: one empty item, Return does nothing', async () => {
  await makePalette();
  await fx.page.keyboard.type('zzz');
  assert.deepEqual(await listed(), ['No matching command']);
  assert.equal(await fx.page.$eval('.palette-list li', (li) => li.className), 'empty');
  await fx.page.keyboard.press('Enter');
  assert.deepEqual(await log(), []);
  assert.equal(await isOpen(), true);
});

test('the value form: title, required marks, placeholders, values exactly as typed', async () => {
  await makePalette();
  const page = fx.page;
  await page.keyboard.type('tem');
  assert.deepEqual(await listed(), ['> Section marker…', 'Tempo…']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('.palette-title'), 'Tempo');
  assert.deepEqual(
    await page.$$eval('.palette-row', (rows) =>
      rows.map((r) => [r.textContent, r.querySelector('input')!.placeholder]),
    ),
    [['Tempo (bpm) *', '20–400']],
  );
  assert.equal(await page.textContent('.palette-hint'), 'Return to apply · Esc to cancel · Tab between boxes');
  await page.keyboard.press('Enter');
  assert.deepEqual(await log(), [['close'], ['run', 'tempo', { bpm: '' }]]);

  await makePalette();
  await page.keyboard.press('Enter'); // Section marker…
  assert.deepEqual(await page.$$eval('.palette-row span', (s) => s.map((e) => e.textContent)), [
    'Label *',
    'Time signature',
  ]);
  await page.keyboard.type(' Verse ');
  await page.keyboard.press('Tab');
  await page.keyboard.type('3/4');
  await page.keyboard.press('Tab'); // wraps to the first box
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'label');
  await page.keyboard.press('Enter');
  assert.deepEqual(await log(), [['close'], ['run', 'section', { label: ' Verse ', time: '3/4' }]]);
});

test('Esc in either view and a press outside the box close without running', async () => {
  await makePalette();
  const page = fx.page;
  await page.keyboard.press('Escape');
  assert.deepEqual(await log(), [['close']]);
  assert.equal(await page.$$eval('.palette > *', (c) => c.length), 0);

  await makePalette();
  await page.keyboard.type('tempo');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  assert.deepEqual(await log(), [['close']]);

  await makePalette();
  await page.mouse.click(20, 700);
  assert.deepEqual(await log(), [['close']]);
});

test('a click on an item chooses it and keeps the focus in the search box', async () => {
  await makePalette();
  const page = fx.page;
  await page.click('.palette-list li:nth-child(2)'); // Tempo…
  assert.equal(await page.textContent('.palette-title'), 'Tempo');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'bpm');
  await makePalette();
  await page.click('.palette-list', { position: { x: 5, y: 1 } }); // the list's padding
  assert.equal(await page.evaluate(() => document.activeElement?.className), 'palette-search');
  await page.click('.palette-list li:nth-child(3)');
  assert.deepEqual(await log(), [['close'], ['run', 'metronome', {}]]);
});
