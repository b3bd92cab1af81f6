import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  createRecoveryWriter,
  decodeRecovery,
  encodeRecovery,
  recoveryTime,
  RECOVERY_LONGEST_MS,
  RECOVERY_PAUSE_MS,
} from '../../files/recovery';

/** A writer on a clock the test moves, recording the host calls. */
function harness(opts: { failWrites?: string } = {}) {
  const protection: boolean[] = [];
  let now = 0;
  const timers: { at: number; fn: () => void }[] = [];
  const calls: string[] = [];
  const notices: string[] = [];
  let revision = 0;
  const writer = createRecoveryWriter({
    quotedFile: () => JSON.stringify(`doc r${revision}`),
    currentPath: () => '/songs/riff.quillbar',
    invoke: async (name, args) => {
      calls.push(
        `${now} ${name} ${name === 'write_recovery' ? decodeRecovery(args.contents as string).file : JSON.stringify(args)}`,
      );
      if (name === 'write_recovery' && opts.failWrites) throw opts.failWrites;
      return null;
    },
    notify: (n) => notices.push(...n),
    delay: (ms, fn) => timers.push({ at: now + ms, fn }),
    now: () => now,
    protectedChanged: (ok) => protection.push(ok),
  });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return {
    writer,
    calls,
    notices,
    protection,
    /** Copies fail from now on with this error, or work again (undefined). */
    failWith(error: string | undefined) {
      opts.failWrites = error;
    },
    /** One answer of the page: a change moves the revision. */
    answer(dirty: boolean, change = dirty) {
      if (change) revision++;
      writer.noteAnswer({ dirty, revision, audio: null });
    },
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers.shift();
        now = next.at;
        next.fn();
        await flush();
      }
      now = end;
      await flush();
    },
  };
}

test('changed work is copied once keys rest, or after ten seconds of typing, and only while changed', async () => {
  const h = harness();
  h.answer(false, false); // the clean start-up document: nothing to copy or remove
  await h.advance(5000);
  assert.deepEqual(h.calls, []);
  // Typing a key every 100 ms for 2.5 s; a caret move without a change ends it.
  for (let t = 0; t < 25; t++) {
    h.answer(true);
    await h.advance(100);
  }
  h.answer(true, false);
  await h.advance(3000);
  assert.deepEqual(h.calls, [`${7500 + RECOVERY_PAUSE_MS} write_recovery doc r25`]);
  // Twelve seconds without a rest: copied ten seconds after the first change, then once
  // the keys rest.
  const start = 10500;
  for (let t = 0; t < 120; t++) {
    h.answer(true);
    await h.advance(100);
  }
  await h.advance(3000);
  assert.deepEqual(h.calls.slice(1), [
    `${start + RECOVERY_LONGEST_MS} write_recovery doc r${25 + RECOVERY_LONGEST_MS / 100}`,
    `${start + 11900 + RECOVERY_PAUSE_MS} write_recovery doc r145`,
  ]);
  // Saved (or a new document, or one opened): the copy goes.
  h.answer(false, false);
  await h.advance(3000);
  assert.match(h.calls.at(-1)!, / remove_recovery \{"set_aside":false\}$/);
  assert.equal(h.calls.length, 4);
});

test('a change saved before its copy was due is not copied', async () => {
  const h = harness();
  h.answer(true);
  h.answer(false, false);
  await h.advance(2000);
  assert.deepEqual(h.calls, []);
});

test('a failing copy is told once and tried again at the next change', async () => {
  const h = harness({ failWrites: 'No space left on device' });
  for (let t = 0; t < 3; t++) {
    h.answer(true);
    await h.advance(1500);
  }
  assert.equal(h.calls.length, 3);
  assert.deepEqual(h.notices, ["Couldn't keep a recovery copy: No space left on device"]);
  // The warning goes up once and stays until a copy is written again.
  assert.deepEqual(h.protection, [false]);
  h.failWith(undefined);
  h.answer(true);
  await h.advance(1500);
  assert.deepEqual(h.protection, [false, true]);
  h.answer(true);
  await h.advance(1500);
  assert.deepEqual(h.protection, [false, true]);
});

test('recovery file text and the time it names', () => {
  const r = { path: '/songs/riff.quillbar', file: '{"format":"quillbar"}' };
  assert.deepEqual(decodeRecovery(encodeRecovery(r)), r);
  assert.deepEqual(decodeRecovery(encodeRecovery({ path: null, file: 'x' })), { path: null, file: 'x' });
  for (const bad of ['', '{"format":"quillbar"}', '{"format":"quillbar-recovery","file":3}'])
    assert.throws(() => decodeRecovery(bad), /damaged/);
  const at = new Date(2025, 2, 3, 14, 5).getTime();
  assert.equal(recoveryTime(at, new Date(2025, 2, 3, 23, 0).getTime()), '14:05');
  assert.equal(recoveryTime(at, new Date(2025, 2, 4, 9, 0).getTime()), '3 Mar 14:05');
});
