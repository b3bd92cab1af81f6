// The WebAssembly engine under node: the worked key sequence goes through the
// Engine's one call and the two entries read back as the native engine has them.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');

const createEngine = require(path.join(__dirname, '../../build/wasm/quillbar-engine.cjs'));

function key(code, shift = false) {
  return { event: { code, shift, ctrl: false, alt: false, meta: false, capsLock: false, repeat: false } };
}

(async () => {
  const runtime = await createEngine();
  const engine = new runtime.Engine();
  const call = (name, args = {}) => JSON.parse(engine.call(name, JSON.stringify(args)));

  assert.equal(call('init', { platform: 'linux' }), null);
  const presses = [['Digit3'], ['Enter'], ['Digit5', true], ['Tab'], ['Period'], ['Enter', true]];
  for (const [code, shift] of presses) {
    assert.equal(call('claims', key(code, shift)), true, code);
    assert.ok(Array.isArray(call('input', { key: key(code, shift).event }).notices), code);
  }
  const entries = call('document').tracks[0].entries.map((e) => ({
    notes: e.notes.map((n) => [n.string, n.fret]),
    duration: e.duration,
    dotted: e.dotted === true,
  }));
  const chord = [
    [0, 3],
    [1, 5],
  ];
  assert.deepEqual(entries, [
    { notes: chord, duration: 4, dotted: true },
    { notes: chord, duration: 8, dotted: false },
  ]);
  assert.equal(call('cursor'), 2);
  // Four undo steps lead back to the empty document, and no further.
  const undo = () => call('input', { key: { ...key('KeyZ').event, ctrl: true } }).notices;
  for (let i = 0; i < 4; i++) undo();
  assert.equal(call('document').tracks[0].entries.length, 0);
  assert.deepEqual(undo(), ['Nothing to undo']);

  // Errors answer JSON; nothing throws across the boundary.
  assert.deepEqual(call('noSuchCall'), { error: 'unknown call noSuchCall' });
  assert.ok(JSON.parse(engine.call('input', '{broken')).error);
  assert.deepEqual(call('parseKeyScript', { text: 'Hyper+1' }), {
    ok: false,
    message: 'unknown modifier "Hyper" in "Hyper+1"',
  });

  // The byte answer the page decodes is the text answer, non-ASCII titles and all.
  call('input', { command: { id: 'section', args: { label: 'Café ♯ "B"' } } });
  call('input', { key: key('Digit3').event });
  const file = engine.call('documentFile', '{}');
  assert.match(JSON.parse(file), /Café ♯ \\"B\\"/);
  assert.equal(new TextDecoder().decode(engine.callBytes('documentFile', '{}')), file);
  console.log('wasm editor: ok');
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
