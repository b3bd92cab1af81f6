// What the page assumes of the engine before it answers is what the engine answers.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { wrapEngine } from '../../base/engine';
import { EMPTY_STATUS } from '../../base/records';

const root = process.env.QUILLBAR_ROOT ?? process.cwd();
const runtime = await (
  createRequire(import.meta.url)(path.join(root, 'build/wasm/quillbar-engine.cjs')) as () => Promise<{
    Engine: new () => { call(name: string, args: string): string };
  }>
)();

test("a fresh Editor's status is the page's empty status, and its modes go back through restoreState", () => {
  const engine = wrapEngine(new runtime.Engine());
  engine.init('linux');
  assert.deepEqual(engine.status(), EMPTY_STATUS);

  // Every mode away from its start, given back under the name the status gives it.
  const modes = {
    duration: 16,
    upperOctave: true,
    triplet: false,
    tuplet: 5,
    palmMute: true,
    letRing: true,
    insertMode: true,
    stackPending: true,
    metronome: true,
    countIn: true,
  };
  engine.restoreState(modes);
  assert.deepEqual(engine.status(), { ...EMPTY_STATUS, ...modes });
});
