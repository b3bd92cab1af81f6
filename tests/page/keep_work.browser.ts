// The page never loses work: a save while keys arrive, an engine that fails, and the
// recovery copy a killed window leaves (the real page, the fake host).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';

const session = useBrowser();
const skip = session.skip;

async function freshPage(seed: object = {}): Promise<Page> {
  const { page } = await openPage(session.browser, session.url, seed);
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await page.evaluate(() => window.__quillbarPage!.settled());
  return page;
}

const type = (page: Page, codes: string[], ctrl = false) =>
  page.evaluate(
    async ({ codes, ctrl }) => {
      for (const code of codes)
        window.dispatchEvent(new KeyboardEvent('keydown', { code, ctrlKey: ctrl, cancelable: true }));
      await window.__quillbarPage!.settled();
    },
    { codes, ctrl },
  );
const host = (page: Page) =>
  page.evaluate(() => {
    const s = (window as any).__fakeHost.state;
    return {
      title: s.title as string,
      dirty: s.dirty as boolean,
      files: s.files as Record<string, string>,
      recovery: s.recovery as string | null,
      aside: s.asideRecovery as Record<string, string>,
      waiting: s.waiting.map((w: any) => w.name) as string[],
      quit: s.quit as string | null,
    };
  });
const noticeShown = (page: Page, prefix: string) =>
  page.waitForFunction(
    (p) => [...document.querySelectorAll('.notice')].some((n) => n.textContent!.startsWith(p)),
    prefix,
    { timeout: 10000 },
  );
// The engine module of a reloaded page, made to fail every restoreState as a trapped
// WebAssembly call would.
const RESTORE_FAILS = `
import init from './quillbar-engine.mjs?real';
export default async function (opts) {
  const runtime = await init(opts);
  for (const face of ['call', 'callBytes']) {
    const real = runtime.Engine.prototype[face];
    runtime.Engine.prototype[face] = function (name, args) {
      if (name === 'restoreState') throw new WebAssembly.RuntimeError('unreachable');
      return real.call(this, name, args);
    };
  }
  return runtime;
}`;
const entries = (page: Page) => page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length);

describe('keeping the work', { skip }, () => {
  test('while copies fail the strip says the work is not protected, and the failure stays until acted on', async () => {
    const page = await freshPage({ failures: { write_recovery: 'No space left on device' } });
    const warning = () => page.$$eval('#status .chip.hazard', (c) => c.map((e) => e.textContent));
    await type(page, ['Digit3']);
    await noticeShown(page, "Couldn't keep a recovery copy: No space left on device");
    await page.waitForFunction(() => document.querySelector('#status .chip.hazard') !== null);
    assert.deepEqual(await warning(), ['Not protected: recovery copies failing']);
    // Passing notices fade within 3 s; the failure is still there.
    await page.waitForTimeout(3200);
    const notices = () => page.$$eval('.notice', (n) => n.map((e) => e.textContent));
    assert.deepEqual(await notices(), ["Couldn't keep a recovery copy: No space left on device"]);
    // Moving the caret is acting on it; the warning stays while no copy works.
    await type(page, ['ArrowLeft']);
    assert.deepEqual(await notices(), []);
    assert.deepEqual(await warning(), ['Not protected: recovery copies failing']);
    await page.evaluate(() => delete (window as any).__fakeHost.state.failures.write_recovery);
    await type(page, ['Digit5']);
    await page.waitForFunction(() => document.querySelector('#status .chip.hazard') === null, null, {
      timeout: 5000,
    });
    assert.notEqual((await host(page)).recovery, null);
    await page.close();
  });

  test('a note typed while the save is being written stays unsaved', async () => {
    const page = await freshPage({ answers: { pick_save: ['/songs/riff.quillbar'] }, hold: ['write_text'] });
    await type(page, ['Digit3']);
    await type(page, ['KeyS'], true);
    await page.waitForFunction(() =>
      (window as any).__fakeHost.state.waiting.some((w: any) => w.name === 'write_text'),
    );
    await type(page, ['Digit5']); // arrives while the write is pending
    await page.evaluate(() => (window as any).__fakeHost.answer('write_text', null));
    await noticeShown(page, 'Saved riff.quillbar');
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === '\u25CF riff.quillbar \u2014 Quillbar');
    const h = await host(page);
    assert.equal(h.dirty, true, 'the host still holds back closing');
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.dirty()), true);
    assert.equal(
      JSON.parse(h.files['/songs/riff.quillbar']).doc.tracks[0].entries.length,
      1,
      'the file holds what was written',
    );
    // Saved again with nothing pending: clean.
    await page.evaluate(() => {
      (window as any).__fakeHost.state.hold = [];
    });
    await type(page, ['KeyS'], true);
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === 'riff.quillbar \u2014 Quillbar');
    assert.equal((await host(page)).dirty, false);
    await page.close();
  });

  test("an engine failure is told and does not clear the host's dirty flag", async () => {
    const page = await freshPage();
    await type(page, ['Digit3']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.dirty === true);
    // A call the engine refuses stands for any failing call.
    await page.evaluate(() => window.__quillbarPage!.app.engine.call('noSuchCall', {}, null));
    await noticeShown(page, 'Something went wrong in the editor: noSuchCall: ');
    await page.waitForTimeout(200);
    assert.equal((await host(page)).dirty, true);
    await page.close();
  });

  test('changed work is copied for recovery and the copy goes when saved', async () => {
    const page = await freshPage({ answers: { pick_save: ['/songs/riff.quillbar'] } });
    await page.waitForTimeout(1500);
    assert.equal((await host(page)).recovery, null, 'nothing is copied while unchanged');
    await type(page, ['Digit3', 'Digit5']);
    await page.waitForFunction(() => (window as any).__fakeHost.state.recovery !== null, null, { timeout: 2500 });
    const copy = JSON.parse((await host(page)).recovery!);
    assert.equal(copy.path, null);
    assert.equal(JSON.parse(copy.file).doc.tracks[0].entries.length, 2);
    await type(page, ['KeyS'], true);
    await noticeShown(page, 'Saved riff.quillbar');
    await page.waitForFunction(() => (window as any).__fakeHost.state.recovery === null);
    await page.close();
  });

  test('start-up opens the work a killed window left, changed and with its path', async () => {
    // The work to recover: two notes of a document saved as /songs/riff.quillbar.
    const first = await freshPage();
    await type(first, ['Digit3', 'Digit7']);
    const file = await first.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await first.close();
    const contents = JSON.stringify({ format: 'quillbar-recovery', path: '/songs/riff.quillbar', file });
    const page = await freshPage({ leftRecovery: { contents, modified: Date.now() } });
    await noticeShown(page, 'Recovered unsaved changes from ');
    assert.equal(await entries(page), 2);
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === '\u25CF riff.quillbar \u2014 Quillbar');
    assert.equal((await host(page)).recovery, contents, "the copy is now this window's until saved");
    // Mod+S saves to the original file without asking.
    await type(page, ['KeyS'], true);
    await noticeShown(page, 'Saved riff.quillbar');
    const h = await host(page);
    assert.equal(JSON.parse(h.files['/songs/riff.quillbar']).doc.tracks[0].entries.length, 2);
    await page.waitForFunction(() => (window as any).__fakeHost.state.recovery === null);
    await page.close();
  });

  test('a restore that fails after "Reconnect audio" keeps the work in the recovery file and closing asks', async () => {
    const page = await freshPage();
    await type(page, ['Digit3', 'Digit7']);
    const file = await page.evaluate(() => {
      window.__quillbarPage!.app.currentPath = '/songs/riff.quillbar';
      return window.__quillbarPage!.app.engine.documentFile();
    });
    await page.route(
      (url) => url.pathname.endsWith('/engine/quillbar-engine.mjs') && url.search === '',
      (route) => route.fulfill({ contentType: 'text/javascript', body: RESTORE_FAILS }),
    );
    // Twice: the page after a failed restore still counts the work as changed.
    let h = await host(page);
    for (let attempt = 0; attempt < 2; attempt++) {
      const reloaded = page.waitForEvent('load');
      await page.evaluate(() => {
        void window.__quillbarPage!.app.effects.get('reconnectAudio')!({ type: 'reconnectAudio' });
      });
      await reloaded;
      await noticeShown(page, "Couldn't restore after reconnecting: ");
      const notices = await page.$$eval('.notice', (n) => n.map((e) => e.textContent));
      assert.ok(
        notices.includes(
          "Couldn't restore after reconnecting: restoreState: unreachable. Your unsaved changes are kept in the recovery file",
        ),
        notices.join('\n'),
      );
      await page.waitForFunction(
        () => (window as any).__fakeHost.state.title === '\u25CF riff.quillbar \u2014 Quillbar',
      );
      h = await host(page);
      assert.deepEqual(JSON.parse(h.recovery!), { format: 'quillbar-recovery', path: '/songs/riff.quillbar', file });
      assert.equal(h.dirty, true, 'the host holds back closing');
    }

    // More typing does not replace the only copy of the work.
    await type(page, ['Digit5']);
    await page.waitForTimeout(1500);
    assert.equal((await host(page)).recovery, h.recovery);

    // Closing asks; "Cancel" keeps everything, "Close without saving" ends the program.
    for (const answer of ['cancel', 'discard']) {
      assert.equal(await page.evaluate(() => (window as any).__fakeHost.requestClose()), false);
      await page.waitForFunction(() =>
        (window as any).__fakeHost.state.waiting.some((w: any) => w.name === 'confirm_close'),
      );
      await page.evaluate((a) => (window as any).__fakeHost.answer('confirm_close', a), answer);
      await page.waitForTimeout(200);
      h = await host(page);
      assert.equal(h.quit, answer === 'discard' ? 'force_quit' : null);
      // Thrown away, the copy is set aside (removed days later), never deleted at once.
      if (answer === 'cancel') assert.notEqual(h.recovery, null);
      else
        assert.deepEqual(
          Object.keys(h.aside).map((p) => p.split('.').at(-1)),
          ['discarded'],
        );
    }
    await page.close();
  });

  test("recovered work is given up only for a question naming it, and then set aside; the other windows' work is listed", async () => {
    const first = await freshPage();
    await type(first, ['Digit3']);
    const saved = await first.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await type(first, ['Digit5', 'Digit7']);
    const changed = await first.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await first.close();
    const modified = new Date(2026, 0, 5, 3, 23).getTime();
    const copy = (path: string | null) => JSON.stringify({ format: 'quillbar-recovery', path, file: changed });
    const page = await freshPage({
      files: { '/songs/riff.quillbar': saved },
      startupFile: '/songs/riff.quillbar',
      leftRecovery: { contents: copy('/songs/riff.quillbar'), modified },
      moreRecovery: [{ name: '77.recovery', contents: copy(null), modified }],
    });
    await page.waitForFunction(() =>
      (window as any).__fakeHost.state.waiting.some((w: any) => w.name === 'confirm_discard'),
    );
    assert.ok(
      (await page.$$eval('.notice', (n) => n.map((e) => e.textContent))).includes(
        'Recovered unsaved changes from 5 Jan 03:23; 1 more window left work: Recovered documents\u2026 in the palette',
      ),
    );
    const asked = await page.evaluate(
      () => (window as any).__fakeHost.state.waiting.find((w: any) => w.name === 'confirm_discard').args,
    );
    assert.deepEqual(asked, {
      message: 'Recovered changes to riff.quillbar from 5 Jan 03:23 were not saved',
      keep: 'Keep recovered changes',
      discard: 'Open the saved file',
    });
    await page.evaluate(() => (window as any).__fakeHost.answer('confirm_discard', true));
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === 'riff.quillbar \u2014 Quillbar');
    const h = await host(page);
    assert.deepEqual(
      Object.entries(h.aside).map(([p, c]) => [p.split('.').at(-1), c]),
      [['discarded', copy('/songs/riff.quillbar')]],
    );
    assert.equal(await entries(page), 1);
    // The palette lists the other window's work; choosing it opens it, still changed.
    await page.evaluate(() =>
      window.__quillbarPage!.app.effects.get('recoveredDocuments')!({ type: 'recoveredDocuments' }),
    );
    await page.waitForSelector('.palette-item');
    assert.deepEqual(await page.$$eval('.palette-item', (i) => i.map((e) => e.textContent)), [
      'Untitled \u2014 5 Jan 03:23',
    ]);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === '\u25CF Untitled \u2014 Quillbar');
    assert.equal(await entries(page), 3);
    assert.deepEqual((await page.evaluate(() => (window as any).__fakeHost.state.moreRecovery)).length, 0);
    await page.close();
  });

  test('a recovery copy the reader refuses is set aside and the page starts empty', async () => {
    const contents = JSON.stringify({
      format: 'quillbar-recovery',
      path: null,
      file: '{"format":"quillbar","version":99}',
    });
    const page = await freshPage({ leftRecovery: { contents, modified: Date.now() } });
    await noticeShown(page, "Couldn't recover unsaved changes: ");
    const notice = await page.$$eval('.notice', (n) => n.map((e) => e.textContent).join('\n'));
    assert.match(notice, /; it was kept as 1-0\.damaged/);
    const h = await host(page);
    assert.deepEqual(Object.values(h.aside), [contents]);
    assert.equal(h.recovery, null);
    assert.equal(await entries(page), 0);
    assert.equal(h.title, 'Untitled \u2014 Quillbar');
    await page.close();
  });
});
