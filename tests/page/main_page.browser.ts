// The real page against the fake host: start-up, typing, the strip, notices, the
// title and dirty flag, printing, closing, and a long score kept in view.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, screenshot, useBrowser } from './support/browser';

const session = useBrowser();
const skip = session.skip;

async function freshPage(seed: object = {}): Promise<{ page: Page; errors: string[] }> {
  const opened = await openPage(session.browser, session.url, seed);
  await opened.page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await settled(opened.page);
  return opened;
}

const settled = (page: Page): Promise<void> => page.evaluate(() => window.__quillbarPage!.settled());
const host = (page: Page): Promise<any> => page.evaluate(() => (window as any).__fakeHost.state);
const calls = async (page: Page, name: string): Promise<any[]> =>
  (await host(page)).calls.filter((c: any) => c.name === name).map((c: any) => c.args);

/** Synthetic key presses on the window, as the self-test sends them. */
async function keys(page: Page, codes: string[], gapMs = 0): Promise<void> {
  await page.evaluate(
    async ([codes, gap]) => {
      for (const code of codes as string[]) {
        const [mods, key] = code.includes('+') ? [code.split('+').slice(0, -1), code.split('+').at(-1)!] : [[], code];
        window.dispatchEvent(
          new KeyboardEvent('keydown', {
            code: key,
            cancelable: true,
            shiftKey: mods.includes('Shift'),
            ctrlKey: mods.includes('Ctrl'),
            altKey: mods.includes('Alt'),
          }),
        );
        if ((gap as number) > 0) await new Promise((r) => setTimeout(r, gap as number));
      }
    },
    [codes, gapMs] as const,
  );
  await settled(page);
}

const caret = (page: Page): Promise<any> =>
  page.evaluate(() => (window.__quillbarPage!.diagnostics() as any).caretRect);

describe('the page', { skip }, () => {
  test('start-up: settings read, title set, no dirty flag sent, caret in bar 0', async () => {
    const { page, errors } = await freshPage({ settings: '{"stringModifiers":{},"keep":1}' });
    const state = await host(page);
    assert.equal(state.calls[0].name, 'read_settings');
    assert.equal(state.title, 'Untitled \u2014 Quillbar');
    assert.deepEqual(await calls(page, 'set_dirty'), []);
    const names = state.calls.map((c: any) => c.name);
    assert.ok(names.indexOf('set_title') < names.indexOf('selftest_keys'));
    const c = await caret(page);
    assert.ok(c && c.x > 0 && c.h > 50);
    assert.equal(await page.$eval('#score > #status', (e) => (e as HTMLElement).hidden), false);
    assert.deepEqual(errors, []);
    await screenshot(page, 'page-start');
    await page.close();
  });

  test('typing notes draws them, moves the caret, marks the title and sends the dirty flag once', async () => {
    const { page } = await freshPage();
    const before = await caret(page);
    await keys(page, ['Digit3']);
    const one = await caret(page);
    assert.ok(one.x > before.x + 10, `${one.x} after ${before.x}`);
    await keys(page, ['Digit5', 'Digit7']);
    const three = await caret(page);
    assert.ok(three.x > one.x);
    assert.equal((await host(page)).title, '\u25CF Untitled \u2014 Quillbar');
    assert.deepEqual(await calls(page, 'set_dirty'), [{ dirty: true }]);
    // Every refresh sends the title, even unchanged.
    assert.ok((await calls(page, 'set_title')).length >= 4);
    const tex = await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().tex);
    assert.match(tex, /3\.\d/);
    await screenshot(page, 'page-typed');
    await page.close();
  });

  test('saving settings keeps unknown keys; an unreadable file is replaced; failures are shown', async () => {
    const cases: [string | null, Record<string, unknown>][] = [
      ['{"stringModifiers":{"Bass EADG":{"none":"A"}},"keep":{"a":1}}', { keep: { a: 1 } }],
      ['this is not json', {}],
    ];
    for (const [stored, kept] of cases) {
      const { page } = await freshPage({ settings: stored });
      const stringModifiers = { 'Bass EADG': { none: 'E' } };
      await page.evaluate(
        (m) => window.__quillbarPage!.app.effects.get('saveSettings')!({ type: 'saveSettings', stringModifiers: m }),
        stringModifiers,
      );
      const written: string = (await host(page)).settings;
      const parsed = JSON.parse(written);
      for (const [k, v] of Object.entries(kept)) assert.deepEqual(parsed[k], v);
      assert.deepEqual(parsed.stringModifiers, stringModifiers);
      assert.equal(written, JSON.stringify(parsed, null, 2));
      await page.close();
    }
    const { page } = await freshPage();
    await page.evaluate(() => {
      (window as any).__fakeHost.state.failures.write_settings = 'No space left on device';
      return window.__quillbarPage!.app.effects.get('saveSettings')!({ type: 'saveSettings', stringModifiers: {} });
    });
    assert.deepEqual(await page.$$eval('.notice', (n) => n.map((e) => e.textContent)), [
      "Couldn't save settings: No space left on device",
    ]);
    await page.close();
  });

  test('claimed keys are marked handled, an unbound letter says it does nothing, other keys reach the page', async () => {
    const { page } = await freshPage();
    const handled = await page.evaluate(() =>
      ['ShiftLeft', 'KeyQ', 'Digit3', 'F5'].map((code) => {
        const e = new KeyboardEvent('keydown', { code, cancelable: true, shiftKey: code === 'ShiftLeft' });
        window.dispatchEvent(e);
        return e.defaultPrevented;
      }),
    );
    assert.deepEqual(handled, [true, true, true, false]);
    assert.ok((await page.$$eval('.notice', (els) => els.map((e) => e.textContent))).includes('q does nothing'));
    await page.close();
  });

  test('the status strip shows the chips and stands 30 px above the caret', async () => {
    const { page } = await freshPage();
    await keys(page, ['Digit3', 'Digit5']);
    const chips = await page.$$eval('#status .chip', (els) => els.map((e) => `${e.className}:${e.textContent}`));
    assert.deepEqual(chips.slice(0, 1), ['chip duration:quarter']);
    assert.ok(chips.includes('chip quiet:overwrite'));
    const c = await caret(page);
    const placed = await page.$eval('#status', (e) => [
      parseFloat((e as HTMLElement).style.left),
      parseFloat((e as HTMLElement).style.top),
    ]);
    const W = await page.$eval('#score', (e) => e.clientWidth);
    const w = await page.$eval('#status', (e) => (e as HTMLElement).offsetWidth);
    assert.ok(Math.abs(placed[0] - Math.max(8, Math.min(c.x - 4, W - w - 8))) < 0.01);
    assert.ok(Math.abs(placed[1] - Math.max(4, c.y - 30)) < 0.01);
    await page.close();
  });

  test('window focus reads Caps Lock and switches the upper octave', async () => {
    const { page } = await freshPage();
    await page.evaluate(() => {
      (window as any).__fakeHost.state.capsLock = true;
      window.dispatchEvent(new Event('focus'));
    });
    await page.waitForFunction(() => window.__quillbarPage!.app.engine.status().upperOctave === true);
    await settled(page);
    assert.equal(await page.$eval('.caret', (e) => e.classList.contains('upper')), true);
    const chips = await page.$$eval('#status .chip', (els) => els.map((e) => e.className));
    assert.deepEqual(chips.slice(0, 2), ['chip duration', 'chip upper']);
    await screenshot(page, 'page-upper-octave');
    await page.close();
  });

  test('notices stack four at most, fade at 2.2 s and go at 2.7 s', async () => {
    const { page } = await freshPage();
    // The page's timers run on a clock the test moves, so a busy machine can't shift them.
    await page.clock.install();
    const notify = (texts: string[]): Promise<void> =>
      page.evaluate((t) => window.__quillbarPage!.app.notify(t), texts);
    const texts = (): Promise<string[]> =>
      page.$$eval('#notices > *', (els) =>
        els.map((e) => `${e.textContent}${e.classList.contains('fade') ? '~' : ''}`),
      );
    await notify(['one', 'two', 'three']);
    await page.clock.runFor(1000);
    await notify(['four', 'five']);
    assert.deepEqual(await texts(), ['two', 'three', 'four', 'five']);
    await page.clock.runFor(1400);
    assert.deepEqual(await texts(), ['two~', 'three~', 'four', 'five']);
    await page.clock.runFor(500);
    assert.deepEqual(await texts(), ['four', 'five']);
    await page.close();
  });

  test('printing lays the score out for the page until the next key press', async () => {
    const { page } = await freshPage();
    await keys(page, ['Digit3']);
    // The engine's "rendered by alphaTab" line is drawn, but shown neither on screen nor in print.
    const engineLine = () =>
      page.evaluate(() => {
        const lines = [...document.querySelectorAll('#score text, #score div')].filter(
          (e) => e.children.length === 0 && /rendered by alphaTab/i.test(e.textContent ?? ''),
        );
        return { drawn: lines.length, shown: lines.filter((e) => e.getClientRects().length > 0).length };
      });
    await page.waitForFunction(() => /rendered by alphaTab/i.test(document.querySelector('#score')!.innerHTML));
    const onScreen = await engineLine();
    assert.ok(onScreen.drawn > 0 && onScreen.shown === 0, JSON.stringify(onScreen));
    await page.evaluate(() => window.__quillbarPage!.app.effects.get('print')!({ type: 'print' }));
    await page.waitForFunction(() => (window as any).__fakeHost.state.printed === 1);
    assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), true);
    await page.waitForFunction(() => /rendered by alphaTab/i.test(document.querySelector('#score')!.innerHTML));
    assert.equal((await engineLine()).shown, 0);
    await screenshot(page, 'page-print');
    await keys(page, ['KeyQ']);
    assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), false);
    await page.close();
  });

  test('closing a changed document asks (the window, Mod+W, Mod+Q): Cancel keeps it, Save writes and quits', async () => {
    const { page } = await freshPage();
    await keys(page, ['Digit3']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.dirty === true);
    const question = { message: 'Save changes to "Untitled" before closing?' };
    const asked = (n: number) =>
      page.waitForFunction(
        (n) => (window as any).__fakeHost.state.calls.filter((c: any) => c.name === 'confirm_close').length === n,
        n,
      );
    await page.evaluate(() => (window as any).__fakeHost.requestClose());
    await asked(1);
    await page.evaluate(() => (window as any).__fakeHost.answer('confirm_close', 'cancel'));
    await keys(page, ['Ctrl+KeyQ']);
    await asked(2);
    await page.evaluate(() => (window as any).__fakeHost.answer('confirm_close', 'cancel'));
    await new Promise((r) => setTimeout(r, 100));
    assert.equal((await host(page)).quit, null);
    // Save whose dialog is cancelled keeps the window; one that writes ends the program.
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = [null, '/songs/riff.quillbar'];
      (window as any).__fakeHost.state.answers.confirm_close = ['save', 'save'];
    });
    await keys(page, ['Ctrl+KeyW']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.answers.pick_save.length === 1);
    await new Promise((r) => setTimeout(r, 100));
    assert.equal((await host(page)).quit, null);
    await keys(page, ['Ctrl+KeyW']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.quit === 'force_quit');
    assert.deepEqual(await calls(page, 'confirm_close'), [question, question, question, question]);
    assert.match((await host(page)).files['/songs/riff.quillbar'], /"quillbar"/);
    await page.close();
  });

  test('a clean document closes without a question', async () => {
    const { page } = await freshPage();
    await keys(page, ['Ctrl+KeyW']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.quit === 'force_quit');
    assert.deepEqual(await calls(page, 'confirm_close'), []);
    await page.close();
  });

  test('save writes the document file and clears the mark; a failed save says why', async (t) => {
    const { page } = await freshPage();
    const canWrite = await page.evaluate(
      () => typeof window.__quillbarPage!.app.engine.call('documentFile', {}, null) === 'string',
    );
    if (!canWrite) {
      t.skip('the engine cannot write document files yet');
      await page.close();
      return;
    }
    await keys(page, ['Digit3']);
    await page.evaluate(() => {
      const host = (window as any).__fakeHost;
      host.state.answers.pick_save = ['/songs/riff.quillbar'];
      window.__quillbarPage!.app.effects.get('save')!({ type: 'save', as: false });
    });
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === 'riff.quillbar \u2014 Quillbar');
    const state = await host(page);
    assert.deepEqual(await calls(page, 'pick_save'), [
      { suggested: 'Untitled.quillbar', kind: 'Quillbar documents', extension: 'quillbar', title: 'Save', folder: '' },
    ]);
    assert.match(state.files['/songs/riff.quillbar'], /"quillbar"/);
    assert.deepEqual(
      (await calls(page, 'set_dirty')).map((a) => a.dirty),
      [true, false],
    );
    assert.ok((await page.$$eval('.notice', (els) => els.map((e) => e.textContent))).includes('Saved riff.quillbar'));
    await keys(page, ['Digit5']);
    await page.evaluate(() => {
      (window as any).__fakeHost.state.failures.write_text = 'Permission denied';
      window.__quillbarPage!.app.effects.get('save')!({ type: 'save', as: false });
    });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.notice')].some(
        (e) => e.textContent === "Couldn't save riff.quillbar: Permission denied",
      ),
    );
    assert.equal((await host(page)).title, '\u25CF riff.quillbar \u2014 Quillbar');
    await page.close();
  });

  test('the caret at the end of a long score is scrolled into view', async () => {
    const { page } = await freshPage();
    // 200 bars of quarter notes.
    await keys(page, Array(800).fill('Digit3'));
    const view = await page.evaluate(() => {
      const s = document.getElementById('score')!;
      const c = (window.__quillbarPage!.diagnostics() as any).caretRect;
      return { top: s.scrollTop, height: s.clientHeight, caretTop: c.y, caretBottom: c.y + c.h };
    });
    assert.ok(view.caretTop >= view.top && view.caretBottom <= view.top + view.height, JSON.stringify(view));
    await screenshot(page, 'page-200-bars');
    await page.close();
  });
});
