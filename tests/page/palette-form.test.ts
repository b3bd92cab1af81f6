// Pure parts of the palette: form titles, wrapping selection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formTitle, wrapIndex } from '../../ui/palette.js';

test('form title drops the ellipsis; selection wraps both ways', () => {
  assert.equal(formTitle('Tempo…'), 'Tempo');
  assert.equal(formTitle('Tune one string…'), 'Tune one string');
  assert.deepEqual([wrapIndex(0, -1, 5), wrapIndex(4, 1, 5), wrapIndex(2, 1, 5), wrapIndex(0, 1, 0)], [4, 0, 3, 0]);
});
