// The score view sent as changes adds up, on the page, to the whole view the engine would
// send: over random edits of a long score, and after an answer the page never got.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { wrapEngine } from '../../base/engine';
import type { KeyEvent } from '../../base/records';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const runtime = await (
  createRequire(import.meta.url)(path.join(root, 'build/wasm/quillbar-engine.cjs')) as () => Promise<{
    Engine: new () => { call(name: string, args: string): string };
  }>
)();

const key = (code: string, mods: Partial<KeyEvent> = {}): KeyEvent => ({
  code,
  shift: false,
  ctrl: false,
  alt: false,
  meta: false,
  capsLock: false,
  repeat: false,
  ...mods,
});

test('changes of the score view add up to the whole view', () => {
  const raw = new runtime.Engine();
  const engine = wrapEngine(raw);
  engine.init('linux');
  assert.ok(engine.input({}, { view: true })?.view);
  // A seeded mix of notes, moves (so that notes go in the middle and move every later
  // barline), deletions, undo and redo.
  let seed = 7;
  const random = (n: number): number => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const keys = [
    key('Digit3'),
    key('Digit5', { shift: true }),
    key('Digit7', { ctrl: true }),
    key('Digit0'),
    key('ArrowLeft'),
    key('ArrowLeft', { shift: true }),
    key('ArrowRight'),
    key('Backspace'),
    key('KeyZ', { ctrl: true }),
    key('KeyY', { ctrl: true }),
  ];
  let changes = 0;
  for (let i = 0; i < 400; i++) {
    const k = i < 120 ? keys[i % 4] : keys[random(keys.length)];
    const answer = engine.input({ key: k });
    if (!answer?.view) continue;
    changes++;
    assert.deepEqual(answer.view, engine.scoreView(), `after key ${i} (${k.code})`);
  }
  assert.ok(changes > 200, `${changes} changes`);

  // An answer the page never got: the next change is from a view it does not have, and
  // the whole view is asked for instead.
  raw.call('input', JSON.stringify({ key: key('Digit2') }));
  const next = engine.input({ key: key('Digit4') });
  assert.deepEqual(next?.view, engine.scoreView());
});
