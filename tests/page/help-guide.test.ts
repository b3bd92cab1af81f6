// The built-in guide: its outline and key chart, and that it stays inside the
// Markdown subset the viewer renders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { type Inline, inlineText, parseMarkdown } from '../../ui/markdown.js';

// npm runs the tests from the repository root.
const guide = readFileSync('ui/guide.md', 'utf8');
const blocks = parseMarkdown(guide);

/** The text outside code spans. */
function proseOf(content: Inline[]): string {
  return content.map((n) => (n.kind === 'text' ? n.text : n.kind === 'code' ? '' : proseOf(n.children))).join('');
}

test("the guide's headings, in order", () => {
  const outline = blocks.flatMap((b) => (b.kind === 'heading' ? [`${b.level} ${inlineText(b.content)}`] : []));
  assert.deepEqual(outline, [
    '1 Quillbar user guide',
    '2 Installing',
    '2 The screen',
    '2 Entering notes',
    '3 Fret keys',
    '3 String modifiers',
    '3 Rests, chords and repeats',
    '2 Note lengths and rhythm',
    '2 Techniques',
    '2 Fingering',
    '2 Editing',
    '2 Repeats, endings and sections',
    '2 The command palette (Cmd+K)',
    '3 Music',
    '3 Instrument',
    '3 String modifiers',
    '3 Playback, audio and files',
    '2 Playing the tab',
    '2 Transcribing a song',
    '2 Saving and exporting',
    '2 Tips',
    '2 Key chart',
    '2 About',
  ]);
});

test('one numbered list, and no markup characters left over', () => {
  assert.equal(blocks.filter((b) => b.kind === 'list' && b.ordered).length, 1);
  const texts: string[] = [];
  for (const b of blocks) {
    if (b.kind === 'paragraph' || b.kind === 'heading') texts.push(proseOf(b.content));
    if (b.kind === 'list') texts.push(...b.items.map(proseOf));
    if (b.kind === 'table') for (const row of [b.head, ...b.rows]) texts.push(...row.map(proseOf));
  }
  // Asterisks and backticks outside code spans would mean broken emphasis or code.
  for (const t of texts) assert.doesNotMatch(t, /[*`]/, t);
});

test('the key chart: three pairs of columns, the last row Caps Lock', () => {
  const chart = [...blocks].reverse().find((b) => b.kind === 'table');
  assert.ok(chart && chart.kind === 'table');
  assert.deepEqual(chart.head.map(inlineText), ['Entry', '', 'Editing', '', 'Audio and files', '']);
  for (const row of chart.rows) assert.equal(row.length, 6);
  assert.deepEqual(chart.rows.map((r) => inlineText(r[4]!)).slice(0, 2), ['\\', 'Shift+\\']);
  assert.deepEqual(chart.rows.at(-1)!.map(inlineText), ['Caps Lock', 'frets 13–24', '', '', '', '']);
});
