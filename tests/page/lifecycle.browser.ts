// Document routines on the real page with the fake host: open, new, exports.
import assert from 'node:assert/strict';
import { describe, test, type TestContext } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, useBrowser } from './support/browser';

const session = useBrowser();
const skip = session.skip;

async function freshPage(): Promise<Page> {
  const { page } = await openPage(session.browser, session.url);
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
  await page.evaluate(() => window.__quillbarPage!.settled());
  return page;
}

/** Skips the test when the engine does not answer these calls yet. */
async function needCalls(t: TestContext, page: Page, names: string[]): Promise<boolean> {
  const missing = await page.evaluate(
    (names) =>
      names.filter((n) => {
        const answer = window.__quillbarPage!.app.engine.call<unknown>(n, n === 'load' ? { text: '' } : {}, undefined);
        return answer === undefined;
      }),
    names,
  );
  if (missing.length === 0) return true;
  t.skip(`the engine does not answer ${missing.join(', ')} yet`);
  await page.close();
  return false;
}

const type = (page: Page, codes: string[]) =>
  page.evaluate(async (codes) => {
    for (const code of codes) window.dispatchEvent(new KeyboardEvent('keydown', { code, cancelable: true }));
    await window.__quillbarPage!.settled();
  }, codes);

const effect = (page: Page, e: object) =>
  page.evaluate((e) => {
    window.__quillbarPage!.app.refresh();
    void window.__quillbarPage!.app.effects.get((e as any).type)!(e as any);
  }, e);
const noticeShown = (page: Page, text: string) =>
  page.waitForFunction((text) => [...document.querySelectorAll('.notice')].some((n) => n.textContent === text), text, {
    timeout: 10000,
  });
const hostCalls = (page: Page, name: string): Promise<any[]> =>
  page.evaluate(
    (name) => (window as any).__fakeHost.state.calls.filter((c: any) => c.name === name).map((c: any) => c.args),
    name,
  );

describe('document routines', { skip }, () => {
  test('Guitar Pro export proposes the base name and writes the bytes', async () => {
    const page = await freshPage();
    await type(page, ['Digit3', 'Digit5']);
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = ['/out/riff.gp'];
    });
    await effect(page, { type: 'exportGp' });
    await noticeShown(page, 'Exported riff.gp');
    assert.deepEqual(await hostCalls(page, 'pick_save'), [
      { suggested: 'Untitled.gp', kind: 'Guitar Pro', extension: 'gp', title: 'Export Guitar Pro', folder: '' },
    ]);
    const bytes = await page.evaluate(() => (window as any).__fakeHost.state.files['/out/riff.gp'].slice(0, 2));
    assert.deepEqual(bytes, [0x50, 0x4b]);
    // Exporting leaves the document changed.
    assert.equal(await page.evaluate(() => (window as any).__fakeHost.state.title), '\u25CF Untitled \u2014 Quillbar');
    await page.close();
  });

  test('Open reads a Guitar Pro file as a new, changed document named after it; a damaged one changes nothing', async () => {
    const page = await freshPage();
    await type(page, ['Digit3', 'Digit5']);
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = ['/out/riff.gp'];
    });
    await effect(page, { type: 'exportGp' });
    await noticeShown(page, 'Exported riff.gp');
    await page.evaluate(() => {
      const host = (window as any).__fakeHost.state;
      host.files['/out/bad.gp'] = [1, 2, 3];
      host.answers.confirm_discard = [true, true];
      host.answers.pick_open = ['/out/riff.gp', '/out/bad.gp'];
    });
    await effect(page, { type: 'open' });
    await noticeShown(page, 'Opened riff.gp: track 1 of 1, "Bass"');
    const title = () => page.evaluate(() => (window as any).__fakeHost.state.title);
    assert.equal(await title(), '\u25CF riff \u2014 Quillbar');
    const entries = () =>
      page.evaluate(() => (window.__quillbarPage!.app.engine.document() as any).tracks[0].entries.length);
    assert.equal(await entries(), 2); // the last bar stays short: nothing follows it
    // Help starts with the import report of the score on screen.
    await effect(page, { type: 'help' });
    assert.deepEqual(
      await page.evaluate(() =>
        [...document.querySelectorAll('.help .import-report :is(h2, li)')].map((e) => e.textContent),
      ),
      ['Import report: riff.gp', 'Track 1 of 1, "Bass".', 'Everything in the track was kept.'],
    );
    await page.keyboard.press('Escape');
    await effect(page, { type: 'open' });
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('.notice')].some((n) =>
          n.textContent!.startsWith("Couldn't open bad.gp: it isn't a score"),
        ),
      null,
      { timeout: 10000 },
    );
    assert.equal(await title(), '\u25CF riff \u2014 Quillbar');
    assert.equal(await entries(), 2);
    // Saving asks where, proposing the score's name in the folder last used.
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = [null];
    });
    await effect(page, { type: 'save', as: false });
    await page.waitForFunction(
      () => (window as any).__fakeHost.state.calls.filter((c: any) => c.name === 'pick_save').length === 2,
    );
    assert.deepEqual((await hostCalls(page, 'pick_save'))[1], {
      suggested: 'riff.quillbar',
      kind: 'Quillbar documents',
      extension: 'quillbar',
      title: 'Save',
      folder: '/out',
    });
    await page.close();
  });

  test('a cancelled export dialog writes nothing and says nothing', async () => {
    const page = await freshPage();
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = [null];
    });
    await effect(page, { type: 'exportGp' });
    await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(await hostCalls(page, 'write_bytes'), []);
    assert.deepEqual(await page.$$eval('.notice', (n) => n.map((e) => e.textContent)), []);
    await page.close();
  });

  test('text tab export', async (t) => {
    const page = await freshPage();
    if (!(await needCalls(t, page, ['textTab']))) return;
    await type(page, ['Digit3']);
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = ['C:\\tabs\\riff.txt'];
    });
    await effect(page, { type: 'exportText' });
    await noticeShown(page, 'Exported riff.txt');
    const text = await page.evaluate(() => (window as any).__fakeHost.state.files['C:\\tabs\\riff.txt']);
    assert.match(text, /3/);
    await page.close();
  });

  test('new document asks when changed; Cancel keeps the work, Discard starts afresh', async () => {
    const page = await freshPage();
    await type(page, ['Digit3']);
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.confirm_discard = [false, true];
    });
    await effect(page, { type: 'new' });
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length), 1);
    await effect(page, { type: 'new' });
    await noticeShown(page, 'New document');
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length), 0);
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === 'Untitled \u2014 Quillbar');
    await page.close();
  });

  test('open: a saved document comes back; a file that is not one is refused', async (t) => {
    const page = await freshPage();
    if (!(await needCalls(t, page, ['documentFile', 'load']))) return;
    await type(page, ['Digit3', 'Digit5', 'Digit7']);
    const saved = await page.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await page.evaluate((saved) => {
      const s = (window as any).__fakeHost.state;
      s.files['/songs/riff.quillbar'] = saved;
      s.files['/songs/notes.txt'] = 'just some notes';
      s.answers.confirm_discard = [true, true];
      s.answers.pick_open = ['/songs/notes.txt', '/songs/riff.quillbar'];
    }, saved);
    await effect(page, { type: 'open' });
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.notice')].some((n) => n.textContent!.startsWith("Couldn't open notes.txt: ")),
    );
    // Refused: the document on screen is unchanged and still changed.
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length), 3);
    await effect(page, { type: 'open' });
    await noticeShown(page, 'Opened riff.quillbar');
    await page.waitForFunction(() => (window as any).__fakeHost.state.title === 'riff.quillbar \u2014 Quillbar');
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length), 3);
    // Exports and printing start in the document's folder, with its name.
    await page.evaluate(() => {
      (window as any).__fakeHost.state.answers.pick_save = [null];
    });
    await effect(page, { type: 'exportMidi' });
    await page.waitForFunction(() => (window as any).__fakeHost.state.calls.some((c: any) => c.name === 'pick_save'));
    assert.deepEqual(await hostCalls(page, 'pick_save'), [
      { suggested: 'riff.mid', kind: 'MIDI', extension: 'mid', title: 'Export MIDI', folder: '/songs' },
    ]);
    await effect(page, { type: 'print' });
    await page.waitForFunction(() => (window as any).__fakeHost.state.calls.some((c: any) => c.name === 'print_page'));
    assert.deepEqual(await hostCalls(page, 'print_page'), [{ name: 'riff', folder: '/songs' }]);
    await page.close();
  });

  test('a slow open says so, and keys typed meanwhile reach the opened document', async (t) => {
    const page = await freshPage();
    if (!(await needCalls(t, page, ['documentFile', 'load']))) return;
    await type(page, ['Digit3', 'Digit5']);
    const saved = await page.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await page.evaluate((saved) => {
      const s = (window as any).__fakeHost.state;
      s.files['/songs/riff.quillbar'] = saved;
      s.answers.confirm_discard = [true];
      s.answers.pick_open = ['/songs/riff.quillbar'];
      s.hold = ['read_text'];
    }, saved);
    await effect(page, { type: 'open' });
    await page.waitForFunction(() => (window as any).__fakeHost.state.waiting.some((w: any) => w.name === 'read_text'));
    // Past 200 ms the window says what it is doing.
    await page.waitForSelector('#busy', { state: 'visible', timeout: 2000 });
    assert.equal(await page.textContent('#busy'), 'Opening riff.quillbar\u2026');
    await type(page, ['Digit7']);
    await page.evaluate(() => (window as any).__fakeHost.answer('read_text'));
    await noticeShown(page, 'Opened riff.quillbar');
    await page.waitForSelector('#busy', { state: 'hidden' });
    await page.evaluate(() => window.__quillbarPage!.settled());
    // The 7 went after the two opened notes, not into the document that was replaced.
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length), 3);
    assert.equal(
      await page.evaluate(() => (window as any).__fakeHost.state.title),
      '\u25CF riff.quillbar \u2014 Quillbar',
    );
    await page.close();
  });

  test("a file named on the command line opens at start-up; a missing or refused one starts empty with the reader's notice", async () => {
    const first = await freshPage();
    await type(first, ['Digit3', 'Digit5', 'Digit7']);
    const saved = await first.evaluate(() => window.__quillbarPage!.app.engine.documentFile());
    await first.close();
    const files = { '/songs/riff.quillbar': saved, '/songs/notes.txt': 'just some notes' };
    const cases = [
      {
        startupFile: '/songs/riff.quillbar',
        notice: 'Opened riff.quillbar',
        beats: 3,
        title: 'riff.quillbar \u2014 Quillbar',
      },
      {
        startupFile: '/songs/gone.quillbar',
        notice: "Couldn't open gone.quillbar: No such file or directory",
        beats: 0,
        title: 'Untitled \u2014 Quillbar',
      },
      {
        startupFile: '/songs/notes.txt',
        notice: "Couldn't open notes.txt: This isn't a Quillbar file",
        beats: 0,
        title: 'Untitled \u2014 Quillbar',
      },
    ];
    for (const c of cases) {
      const { page } = await openPage(session.browser, session.url, { files, startupFile: c.startupFile });
      await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });
      await noticeShown(page, c.notice);
      await page.evaluate(() => window.__quillbarPage!.settled());
      assert.equal(
        await page.evaluate(() => window.__quillbarPage!.app.engine.scoreView().beats.length),
        c.beats,
        c.startupFile,
      );
      assert.equal(await page.evaluate(() => window.__quillbarPage!.app.currentPath), c.beats ? c.startupFile : null);
      await page.waitForFunction((t) => (window as any).__fakeHost.state.title === t, c.title);
      assert.deepEqual(await hostCalls(page, 'pick_open'), [], 'no dialog at start-up');
      await page.close();
    }
  });
});
