// The web edition's browser host against the real browser: documents saved and opened
// through file handles (Origin Private File System handles answer the pickers), a write
// that fails, recovery after a tab closed unsaved, and downloads where the File System
// Access API is missing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  NO_FILE_ACCESS,
  OPFS_PICKERS,
  copyWritten,
  entries,
  noticeShown,
  openWeb,
  opfsText,
  press,
  recoveryKeys,
  root,
  useWebEdition,
} from './support/web';

const session = useWebEdition();
const skip = session.skip;
const title = (page: import('playwright-core').Page) => page.evaluate(() => document.title);

describe('web edition: files', { skip }, () => {
  test('save, reload and open again through file handles', async () => {
    const context = await session.browser.newContext();
    const { page, errors } = await openWeb(context, session.url);
    await press(page, ['Digit3', 'Digit5']);
    await page.evaluate(() => (window as any).__picks.save.push('riff.quillbar'));
    await press(page, ['Control+KeyS']);
    await noticeShown(page, 'Saved riff.quillbar');
    assert.equal(await title(page), 'riff.quillbar \u2014 Quillbar');
    const calls = await page.evaluate(() => (window as any).__picks.calls);
    assert.equal(calls[0].suggestedName, 'Untitled.quillbar');
    const saved = JSON.parse(await opfsText(page, 'riff.quillbar'));
    assert.equal(saved.format, 'quillbar');
    const path = await page.evaluate(() => window.__quillbarPage!.app.currentPath);
    assert.match(path!, /^web:\d+\/riff\.quillbar$/);

    // A second save writes in place without asking where.
    await press(page, ['Digit7']);
    await press(page, ['Control+KeyS']);
    await page.waitForFunction(() => !document.title.startsWith('\u25CF'));
    assert.equal(await page.evaluate(() => (window as any).__picks.calls.length), 1);
    assert.equal(JSON.parse(await opfsText(page, 'riff.quillbar')).doc.tracks[0].entries.length, 3);
    // An export's picker starts beside the document.
    await page.evaluate(() => window.__quillbarPage!.app.effects.get('exportText')!({ type: 'exportText' } as never));
    const exportPick = await page.evaluate(() => {
      const o = (window as any).__picks.calls[1];
      return { name: o.suggestedName, beside: o.startIn?.name };
    });
    assert.deepEqual(exportPick, { name: 'riff.txt', beside: 'riff.quillbar' });

    await page.reload();
    await page.waitForFunction(() => !!window.__quillbarPage);
    await page.evaluate(() => window.__quillbarPage!.settled());
    assert.equal(await entries(page), 0);
    await page.evaluate(() => (window as any).__picks.open.push('riff.quillbar'));
    await press(page, ['Control+KeyO']);
    await noticeShown(page, 'Opened riff.quillbar');
    assert.equal(await entries(page), 3);
    // The handle kept from the page before still reads the file by its old name.
    const again = await page.evaluate(
      (p) => window.__quillbarHost!.invoke('read_text', { path: p }).then((t) => JSON.parse(t as string).format),
      path,
    );
    assert.equal(again, 'quillbar');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a write that fails keeps the old file, and the document stays changed', async () => {
    const context = await session.browser.newContext();
    const { page } = await openWeb(context, session.url);
    await press(page, ['Digit3']);
    await page.evaluate(() => (window as any).__picks.save.push('kept.quillbar'));
    await press(page, ['Control+KeyS']);
    await noticeShown(page, 'Saved kept.quillbar');
    const before = await opfsText(page, 'kept.quillbar');
    // Real storage pressure: the origin's quota is set below what it already uses.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(session.url).origin, quotaSize: 1 });
    await press(page, ['Digit5', 'Digit7']);
    await press(page, ['Control+KeyS']);
    await noticeShown(page, "Couldn't save kept.quillbar: No space left on device");
    assert.equal(await opfsText(page, 'kept.quillbar'), before);
    assert.equal(await title(page), '\u25CF kept.quillbar \u2014 Quillbar');
    assert.equal(await page.evaluate(() => window.__quillbarPage!.app.engine.dirty()), true);
    await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(session.url).origin });
    await press(page, ['Control+KeyS']);
    await page.waitForFunction(() => !document.title.startsWith('\u25CF'));
    assert.equal(JSON.parse(await opfsText(page, 'kept.quillbar')).doc.tracks[0].entries.length, 3);
    await context.close();
  });

  test('a tab closed unsaved leaves its work to the next start, never to a tab that is open', async () => {
    const context = await session.browser.newContext();
    const first = (await openWeb(context, session.url)).page;
    await press(first, ['Digit3']);
    await first.evaluate(() => (window as any).__picks.save.push('song.quillbar'));
    await press(first, ['Control+KeyS']);
    await noticeShown(first, 'Saved song.quillbar');
    await press(first, ['Digit5', 'Digit7']);
    // The copy is written a moment after the change.
    await copyWritten(first);
    // While the first tab is open, a second one starts with an empty document. Its look
    // for left work comes after its first drawing: it must have happened before the first
    // tab goes, or the second tab would rightly take the first's copy.
    const second = (await openWeb(context, session.url)).page;
    await second.evaluate(() => window.__quillbarPage!.started);
    assert.equal(await entries(second), 0);
    const firstTab = await first.evaluate(() => sessionStorage.getItem('quillbar-tab'));
    await first.close({ runBeforeUnload: false });
    // The browser lets a closed tab's lock go a moment after the page: until then the tab
    // still counts as open, and a start leaves its copy alone.
    // (Polled from here: a wait in the page takes the promise an async check answers as true.)
    const held = (name: string) =>
      second.evaluate(async (name) => ((await navigator.locks.query()).held ?? []).some((l) => l.name === name), name);
    for (let i = 0; i < 100 && (await held(`quillbar-tab:${firstTab}`)); i++) await second.waitForTimeout(50);
    assert.equal(await held(`quillbar-tab:${firstTab}`), false);
    await second.close();
    const third = (await openWeb(context, session.url)).page;
    // The notice fades in under three seconds, which a busy machine can outlast: the page's
    // record of notices shown says it came.
    await third.evaluate(() => window.__quillbarPage!.started);
    const notices = await third.evaluate(() => window.__quillbarPage!.notices());
    assert.ok(
      notices.some((n) => n.startsWith('Recovered unsaved changes from ')),
      notices.join(' | '),
    );
    assert.equal(await entries(third), 3);
    assert.equal(await title(third), '\u25CF song.quillbar \u2014 Quillbar');
    // The handle kept in IndexedDB lets Mod+S save in place on the new page.
    await press(third, ['Control+KeyS']);
    await noticeShown(third, 'Saved song.quillbar');
    assert.equal(JSON.parse(await opfsText(third, 'song.quillbar')).doc.tracks[0].entries.length, 3);
    assert.equal(await third.evaluate(() => (window as any).__picks.calls.length), 0);
    await context.close();
  });

  test('the copies of several closed tabs: the newest opens, the palette lists the others', async () => {
    const context = await session.browser.newContext();
    const first = (await openWeb(context, session.url)).page;
    await press(first, ['Digit3']);
    const firstCopy = await copyWritten(first);
    const second = (await openWeb(context, session.url)).page;
    await press(second, ['Digit3', 'Digit5']);
    await copyWritten(second);
    await first.close({ runBeforeUnload: false });
    await second.close({ runBeforeUnload: false });

    const page = (await openWeb(context, session.url)).page;
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.notice')].some((n) =>
        /^Recovered unsaved changes from \d\d:\d\d; 1 more window left work: Recovered documents\u2026 in the palette$/.test(
          n.textContent!,
        ),
      ),
    );
    assert.equal(await entries(page), 2);
    const listed = async () =>
      (await page.evaluate(() => window.__quillbarHost!.invoke('list_recovery', {}))) as {
        name: string;
        contents: string;
        modified: number;
      }[];
    const list = await listed();
    assert.deepEqual(
      list.map((r) => [r.name, JSON.parse(r.contents).format, typeof r.modified]),
      [[firstCopy, 'quillbar-recovery', 'number']],
    );
    // Taken by name only while this tab keeps no copy of its own.
    const byName = (name: string) =>
      page.evaluate((name) => window.__quillbarHost!.invoke('take_recovery', { name }), name);
    assert.equal(await byName(firstCopy), null);

    // Chosen from the palette: the changed document asks first, its copy is set aside, the other opens.
    await page.evaluate(() =>
      window.__quillbarPage!.app.effects.get('recoveredDocuments')!({ type: 'recoveredDocuments' } as never),
    );
    await page.waitForSelector('.palette-item');
    assert.match((await page.textContent('.palette-item'))!, /^Untitled \u2014 \d\d:\d\d$/);
    await page.keyboard.press('Enter');
    await page.click('dialog.web-question button.destructive');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.notice')].some((n) =>
        /^Recovered unsaved changes from \d\d:\d\d$/.test(n.textContent!),
      ),
    );
    assert.equal(await entries(page), 1);
    assert.deepEqual(await listed(), []);
    const keys = await recoveryKeys(page);
    assert.equal(keys.length, 2);
    assert.ok(
      keys.some((k) => /^[a-z0-9]+-\d+\.discarded$/.test(k)),
      keys.join(),
    );
    await context.close();
  });

  test('a song picked through the picker plays from its bytes', async () => {
    const context = await session.browser.newContext();
    const { page, errors } = await openWeb(context, session.url);
    const mp3 = [...fs.readFileSync(path.join(root, 'tests/page/audio_fixtures/take.mp3'))];
    await page.evaluate(async (bytes) => {
      const h = await (await navigator.storage.getDirectory()).getFileHandle('take.mp3', { create: true });
      const w = await h.createWritable();
      await w.write(new Uint8Array(bytes));
      await w.close();
      (window as any).__picks.open.push('take.mp3');
    }, mp3);
    await page.evaluate(() => window.__quillbarPage!.app.effects.get('loadAudio')!({ type: 'loadAudio' } as never));
    await page.waitForFunction(() => (window.__quillbarPage!.app.engine.audio() as any)?.path?.endsWith('/take.mp3'));
    const calls = await page.evaluate(() => (window as any).__picks.calls);
    assert.equal(calls[0].types[0].description, 'Audio');
    await press(page, ['Backslash']);
    await page.waitForFunction(() => window.__quillbarPage!.app.song!.playing());
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('without the File System Access API, Save and the exports download and Open reads a file input', async () => {
    const context = await session.browser.newContext({ acceptDownloads: true });
    const { page, errors } = await openWeb(context, session.url, [NO_FILE_ACCESS]);
    await press(page, ['Digit3', 'Digit5']);
    const [saved] = await Promise.all([page.waitForEvent('download'), press(page, ['Control+KeyS'])]);
    assert.equal(saved.suggestedFilename(), 'Untitled.quillbar');
    await noticeShown(page, 'Downloaded Untitled.quillbar');
    await noticeShown(page, 'Saved Untitled.quillbar');
    assert.equal(await title(page), 'Untitled.quillbar \u2014 Quillbar');
    const text = fs.readFileSync((await saved.path())!, 'utf8');
    assert.equal(JSON.parse(text).doc.tracks[0].entries.length, 2);

    const [gp] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => window.__quillbarPage!.app.effects.get('exportGp')!({ type: 'exportGp' } as never)),
    ]);
    assert.equal(gp.suggestedFilename(), 'Untitled.gp');
    assert.deepEqual([...fs.readFileSync((await gp.path())!).subarray(0, 2)], [0x50, 0x4b]);
    await noticeShown(page, 'Downloaded Untitled.gp');

    await press(page, ['Digit7']);
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      (async () => {
        // The changed document asks first: the test answers "Discard".
        await press(page, ['Control+KeyO']);
        await page.click('dialog.web-question button.destructive');
      })(),
    ]);
    await chooser.setFiles({ name: 'riff.quillbar', mimeType: 'application/json', buffer: Buffer.from(text) });
    await noticeShown(page, 'Opened riff.quillbar');
    assert.equal(await entries(page), 2);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('web edition: host commands', { skip }, () => {
  test('argument checks, settings, Caps Lock and the unsaved-changes question', async () => {
    const context = await session.browser.newContext();
    const { page } = await openWeb(context, session.url, [OPFS_PICKERS]);
    const call = (name: string, args: unknown) =>
      page.evaluate(
        ([name, args]) =>
          window.__quillbarHost!.invoke(name as string, args as never).then(
            (v) => ({ ok: v }),
            (e) => ({ error: e }),
          ),
        [name, args],
      );
    const cases: [string, unknown, unknown][] = [
      ['no_such', {}, { error: 'Unknown command "no_such"' }],
      ['read_text', {}, { error: 'Missing argument "path" of command "read_text"' }],
      ['set_dirty', { dirty: 1 }, { error: 'The argument "dirty" of command "set_dirty" must be true or false' }],
      [
        'write_bytes',
        { path: 'web:1/a.gp', contents: [1, 256] },
        { error: 'The argument "contents" of command "write_bytes" must be a list of integers 0 to 255' },
      ],
      ['read_text', { path: '/home/me/riff.quillbar' }, { error: 'No such file or directory' }],
      ['read_text', { path: 'web:999999/riff.quillbar' }, { error: 'No such file or directory' }],
      ['read_settings', {}, { ok: null }],
      ['write_settings', { json: '{\n  "stringModifiers": {}\n}' }, { ok: null }],
      ['read_settings', {}, { ok: '{\n  "stringModifiers": {}\n}' }],
      ['caps_lock_state', {}, { ok: null }],
      ['set_title', { title: 'riff \u2014 Quillbar' }, { ok: null }],
      ['print_page', {}, { ok: null }],
      ['remove_recovery', { set_aside: true }, { error: 'No such file or directory' }],
      [
        'remove_recovery',
        { set_aside: false, reason: 'old' },
        { error: 'The reason must be "damaged" or "discarded"' },
      ],
      ['remove_recovery', { set_aside: false, reason: 'discarded' }, { ok: null }],
      ['take_recovery', { name: 7 }, { error: 'The argument "name" of command "take_recovery" must be text' }],
      ['take_recovery', { name: 'gone.recovery' }, { ok: null }],
      ['list_recovery', {}, { ok: [] }],
      ['confirm_close', {}, { error: 'Missing argument "message" of command "confirm_close"' }],
      [
        'confirm_discard',
        { message: 'm', keep: false },
        { error: 'The argument "keep" of command "confirm_discard" must be text' },
      ],
      [
        'pick_save',
        { suggested: 'a.gp', kind: 'Guitar Pro', extension: 'gp', folder: null },
        { error: 'The argument "folder" of command "pick_save" must be text' },
      ],
      ['print_page', { name: 1 }, { error: 'The argument "name" of command "print_page" must be text' }],
      ['startup_file', {}, { ok: null }],
      ['selftest_keys', {}, { ok: null }],
    ];
    for (const [name, args, want] of cases) assert.deepEqual(await call(name, args), want, name);
    assert.equal(await page.evaluate(() => localStorage.getItem('settings.json')), '{\n  "stringModifiers": {}\n}');
    assert.equal(await page.title(), 'riff \u2014 Quillbar');

    // A file that is not UTF-8 is refused as the window refuses it.
    await page.evaluate(async () => {
      const h = await (await navigator.storage.getDirectory()).getFileHandle('latin1.quillbar', { create: true });
      const w = await h.createWritable();
      await w.write(new Uint8Array([0x7b, 0xe9, 0x7d]));
      await w.close();
      (window as any).__picks.open.push('latin1.quillbar');
    });
    const latin = (await call('pick_open', {})) as { ok: string };
    assert.deepEqual(await call('read_text', { path: latin.ok }), {
      error: 'Invalid or incomplete multibyte or wide character',
    });
    assert.deepEqual(await call('pick_open', {}), { ok: null }); // cancelled

    // Set-aside copies are removed 7 days after they were set aside, when the next start takes its copy.
    const day = 24 * 3600;
    const [old, recent] = await page.evaluate((day) => {
      const now = Math.floor(Date.now() / 1000);
      const names = [`gone-${now - 8 * day}.discarded`, `gone-${now - 6 * day}.damaged`];
      return new Promise<string[]>((resolve) => {
        const open = indexedDB.open('quillbar');
        open.onsuccess = () => {
          const tx = open.result.transaction('recovery', 'readwrite');
          for (const n of names) tx.objectStore('recovery').put({ contents: 'x', modified: 0 }, n);
          tx.oncomplete = () => resolve(names);
        };
      });
    }, day);
    assert.deepEqual(await call('take_recovery', {}), { ok: null });
    const left = await recoveryKeys(page);
    assert.ok(left.includes(recent!) && !left.includes(old!), left.join());

    await page.keyboard.press('Digit3');
    assert.deepEqual(await call('caps_lock_state', {}), { ok: false });

    // The question takes the keys while it is open: Enter answers Cancel, and the
    // editor sees none of them.
    const before = await entries(page);
    const asked = call('confirm_discard', { message: '"Untitled" has unsaved changes. Discard them?' });
    await page.waitForSelector('dialog.web-question[open]');
    assert.equal(await page.textContent('dialog.web-question h2'), 'Unsaved changes');
    await page.keyboard.press('Digit5');
    await page.keyboard.press('Enter');
    assert.deepEqual(await asked, { ok: false });
    assert.equal(await entries(page), before);
    const again = call('confirm_discard', { message: 'm' });
    await page.waitForSelector('dialog.web-question[open]');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await again, { ok: true });
    await context.close();
  });
});
