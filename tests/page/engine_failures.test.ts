import assert from 'node:assert/strict';
import { test } from 'node:test';
import { engineFailureNotice, wrapEngine } from '../../base/engine';

/** A raw engine that answers like the real one until told to fail. */
function failingEngine() {
  const raw = {
    failure: null as null | 'trap' | 'error',
    call(name: string): string {
      if (raw.failure === 'trap') throw new WebAssembly.RuntimeError('unreachable');
      if (raw.failure === 'error') return JSON.stringify({ error: 'out of memory' });
      if (name === 'dirty') return 'true';
      if (name === 'documentFile') return JSON.stringify('{"format":"quillbar"}');
      if (name === 'savePoint') return JSON.stringify({ revision: 7, audio: null });
      return 'null';
    },
  };
  const reports: string[] = [];
  const engine = wrapEngine(raw);
  engine.onFailure((m) => reports.push(m));
  return { raw, engine, reports };
}

test('a failing engine call is reported and never makes the work look saved', () => {
  for (const failure of ['trap', 'error'] as const) {
    const { raw, engine, reports } = failingEngine();
    assert.deepEqual(engine.saveCopy(), { text: '{"format":"quillbar"}', point: { revision: 7, audio: null } });
    raw.failure = failure;
    const why = failure === 'trap' ? 'unreachable' : 'out of memory';
    assert.equal(engine.dirty(), true, 'a failed dirty() counts as changed');
    assert.equal(
      engine.input({
        key: { code: 'Digit3', shift: false, ctrl: false, alt: false, meta: false, capsLock: false, repeat: false },
      }),
      null,
      'no answer, so nothing is shown and no dirty flag is sent',
    );
    assert.throws(() => engine.saveCopy(), new RegExp(why));
    assert.throws(() => engine.restoreState({ dirty: true }), new RegExp(why));
    assert.deepEqual(reports, [`dirty: ${why}`, `input: ${why}`, `documentFile: ${why}`, `restoreState: ${why}`]);
  }
  assert.equal(
    engineFailureNotice('input: unreachable'),
    'Something went wrong in the editor: input: unreachable. Your work is kept: save it now',
  );
});
