import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileNameOf, stemOf } from '../../base/paths';
import { baseName, detectPlatform, discardMessage, displayName, parseSettings, windowTitle } from '../../ui/doc_names';

test('names derived from the document path', () => {
  const cases: [string | null, string, string][] = [
    [null, 'Untitled', 'Untitled'],
    ['/home/me/riff.quillbar', 'riff.quillbar', 'riff'],
    ['C:\\Users\\me\\song.quillbar', 'song.quillbar', 'song'],
    ['/a\\b/mixed.QUILLBAR', 'mixed.QUILLBAR', 'mixed.QUILLBAR'],
    ['/x/double.quillbar.quillbar', 'double.quillbar.quillbar', 'double.quillbar'],
  ];
  for (const [path, display, base] of cases) {
    assert.equal(displayName(path), display);
    assert.equal(baseName(path), base);
  }
  assert.equal(fileNameOf('/music/take 1.mp3'), 'take 1.mp3');
  // A document without a path that was imported from a score carries the score's name.
  assert.equal(stemOf('/music/riff.v2.gp'), 'riff.v2');
  assert.equal(stemOf('C:\\tabs\\.hidden'), '.hidden');
  assert.equal(displayName(null, 'riff'), 'riff');
  assert.equal(baseName('/x/a.quillbar', 'riff'), 'a');
});

test('window title and discard question', () => {
  assert.equal(windowTitle(false, 'Untitled'), 'Untitled \u2014 Quillbar');
  assert.equal(windowTitle(true, 'riff.quillbar'), '\u25CF riff.quillbar \u2014 Quillbar');
  assert.equal(discardMessage('Untitled'), '"Untitled" has unsaved changes. Discard them?');
});

test('platform and settings record', () => {
  assert.equal(detectPlatform('MacIntel'), 'mac');
  assert.equal(detectPlatform('Win32'), 'windows');
  assert.equal(detectPlatform('Linux x86_64'), 'linux');
  const cases: [unknown, object][] = [
    [null, {}],
    ['', {}],
    ['not json', {}],
    ['42', {}],
    ['[1]', {}],
    ['null', {}],
    ['{"stringModifiers":{},"theme":"x"}', { stringModifiers: {}, theme: 'x' }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(parseSettings(answer), want);
});
