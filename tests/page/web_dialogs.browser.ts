// The web edition's questions and dialogs against the real browser: closing with unsaved
// changes (Save, Close without saving, Cancel) and one dialog at a time.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { copyWritten, entries, openWeb, opfsText, pageEnded, press, recoveryKeys, useWebEdition } from './support/web';

const session = useWebEdition();
const skip = session.skip;

const buttons = (page: Page) => page.$$eval('dialog.web-question[open] button', (b) => b.map((e) => e.textContent));
const call = (page: Page, name: string, args: unknown) =>
  page.evaluate(
    ([name, args]) =>
      window.__quillbarHost!.invoke(name as string, args as never).then(
        (v) => ({ ok: v }),
        (e) => ({ error: e }),
      ),
    [name, args] as const,
  );

describe('web edition: dialogs', { skip }, () => {
  test('closing with unsaved changes offers Save, Close without saving and Cancel', async () => {
    const context = await session.browser.newContext();
    const { page } = await openWeb(context, session.url);
    await press(page, ['Digit3', 'Digit5']);
    await copyWritten(page);

    // Esc is Cancel: nothing is closed or lost, and the keys meant for the question stay there.
    await press(page, ['Control+KeyW']);
    await page.waitForSelector('dialog.web-question[open]');
    assert.equal(await page.textContent('dialog.web-question h2'), 'Save changes to "Untitled" before closing?');
    assert.deepEqual(await buttons(page), ['Close without saving', 'Cancel', 'Save']);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Save');
    await page.keyboard.press('Digit7');
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog.web-question', { state: 'detached' });
    assert.equal(await entries(page), 2);
    assert.equal(await page.$('.web-ended'), null);
    assert.equal(await page.evaluate(() => document.title), '\u25CF Untitled \u2014 Quillbar');

    // Enter is Save: the file is written, then the page quits and leaves no copy to recover.
    await page.evaluate(() => (window as any).__picks.save.push('closing.quillbar'));
    await press(page, ['Control+KeyQ']);
    await page.waitForSelector('dialog.web-question[open]');
    await page.keyboard.press('Enter');
    await pageEnded(page);
    const next = (await openWeb(context, session.url)).page;
    assert.equal(JSON.parse(await opfsText(next, 'closing.quillbar')).doc.tracks[0].entries.length, 2);
    assert.deepEqual(await recoveryKeys(next), []);

    // Close without saving: the work is thrown away, but its copy is only set aside.
    await press(next, ['Digit3']);
    await copyWritten(next);
    await press(next, ['Control+KeyW']);
    await next.click('dialog.web-question button.destructive');
    await pageEnded(next);
    const last = (await openWeb(context, session.url)).page;
    assert.equal(await entries(last), 0);
    const keys = await recoveryKeys(last);
    assert.equal(keys.length, 1);
    assert.match(keys[0]!, /^[a-z0-9]+-\d+\.discarded$/);
    await context.close();
  });

  // Without the rule the extra dialogs never answer: the time limit turns that into a failure.
  test(
    'a dialog asked for while another is open opens nothing and answers as cancelled',
    { timeout: 60000 },
    async () => {
      const context = await session.browser.newContext();
      const { page } = await openWeb(context, session.url);
      await page.evaluate(() => {
        (window as any).__prints = [];
        addEventListener('beforeprint', () => (window as any).__prints.push(document.title));
      });
      const first = call(page, 'confirm_close', { message: 'Save changes to "Untitled" before closing?' });
      await page.waitForSelector('dialog.web-question[open]');
      const answers = await Promise.all([
        call(page, 'pick_save', { suggested: 'a.quillbar', kind: 'Quillbar documents', extension: 'quillbar' }),
        call(page, 'pick_open', {}),
        call(page, 'pick_audio', {}),
        call(page, 'confirm_discard', { message: 'm' }),
        call(page, 'confirm_close', { message: 'm' }),
        call(page, 'print_page', { name: 'a' }),
      ]);
      assert.deepEqual(answers, [
        { ok: null },
        { ok: null },
        { ok: null },
        { ok: false },
        { ok: 'cancel' },
        { ok: null },
      ]);
      assert.equal(await page.$$eval('dialog', (d) => d.length), 1);
      assert.equal(await page.evaluate(() => (window as any).__picks.calls.length), 0);
      await page.waitForTimeout(100);
      assert.deepEqual(await page.evaluate(() => (window as any).__prints), []);
      await page.keyboard.press('Escape');
      assert.deepEqual(await first, { ok: 'cancel' });

      // Once it is answered the next dialog opens (the picker stand-in cancels it at once).
      assert.deepEqual(await call(page, 'pick_open', {}), { ok: null });
      assert.equal(await page.evaluate(() => (window as any).__picks.calls.length), 1);
      const again = call(page, 'confirm_discard', { message: 'm', keep: 'Keep recovered changes', discard: 'Open' });
      await page.waitForSelector('dialog.web-question[open]');
      assert.deepEqual(await buttons(page), ['Keep recovered changes', 'Open']);
      await page.keyboard.press('Enter');
      assert.deepEqual(await again, { ok: false });

      // Printing: the browser names the PDF after the page's title, which is the document's name meanwhile.
      assert.deepEqual(await call(page, 'print_page', { name: 'riff', folder: '' }), { ok: null });
      await page.waitForFunction(() => (window as any).__prints.length === 1);
      assert.deepEqual(await page.evaluate(() => (window as any).__prints), ['riff']);
      assert.equal(await page.title(), 'Untitled \u2014 Quillbar');

      await context.close();
    },
  );
});
