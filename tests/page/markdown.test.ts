// The guide's Markdown renderer: block structure and inline markup (pure parts).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { type Block, type Inline, inlineText, parseInline, parseMarkdown, tableCells } from '../../ui/markdown.js';

test('inline markup becomes a tree; escapes, code spans and links', () => {
  const cases: [string, Inline[]][] = [
    ['plain & <b>', [{ kind: 'text', text: 'plain & <b>' }]],
    [
      'a **b** c',
      [
        { kind: 'text', text: 'a ' },
        { kind: 'strong', children: [{ kind: 'text', text: 'b' }] },
        { kind: 'text', text: ' c' },
      ],
    ],
    ['*x*', [{ kind: 'em', children: [{ kind: 'text', text: 'x' }] }]],
    ['`a*b*`', [{ kind: 'code', text: 'a*b*' }]],
    // A single backtick is written as a double-backtick span with blanks inside.
    ['`` ` ``', [{ kind: 'code', text: '`' }]],
    ['`\\`', [{ kind: 'code', text: '\\' }]],
    ['Shift+\\\\ plays', [{ kind: 'text', text: 'Shift+\\ plays' }]],
    ['see [the guide](http://x) now', [{ kind: 'text', text: 'see the guide now' }]],
    // Escaped characters are shown as themselves and never act as markup.
    ['\\*not em\\* \\[x\\](y)', [{ kind: 'text', text: '*not em* [x](y)' }]],
    [
      '**bold *and em***',
      [
        {
          kind: 'strong',
          children: [
            { kind: 'text', text: 'bold ' },
            { kind: 'em', children: [{ kind: 'text', text: 'and em' }] },
          ],
        },
      ],
    ],
  ];
  for (const [src, want] of cases) assert.deepEqual(parseInline(src), want, src);
});

test('crossed emphasis delimiters still give a well-formed tree', () => {
  assert.equal(inlineText(parseInline('**a *b** c*')), 'a b c');
});

test('table cells: outer bars dropped, escaped bars kept in the cell', () => {
  assert.deepEqual(tableCells('| a | b \\| c |  '), ['a', 'b \\| c']);
  assert.deepEqual(tableCells('| Caps Lock | frets | | |'), ['Caps Lock', 'frets', '', '']);
  const [table] = parseMarkdown('| k | v |\n|---|---|\n| `\\` | a \\| b |');
  assert.deepEqual(table, {
    kind: 'table',
    head: [[{ kind: 'text', text: 'k' }], [{ kind: 'text', text: 'v' }]],
    rows: [[[{ kind: 'code', text: '\\' }], [{ kind: 'text', text: 'a | b' }]]],
  });
});

test('blocks: headings, paragraphs, lists, preformatted text', () => {
  const text = [
    '# Title',
    '#### Four',
    '##### five is text',
    'para one',
    'continues here',
    '- item *a*',
    '  * item b',
    '',
    '1. first',
    '- second of the same list',
    '```',
    '<raw> **not bold**',
    '```',
    '#tag line',
    'after',
  ].join('\r\n');
  const kinds = parseMarkdown(text).map((b: Block) => {
    switch (b.kind) {
      case 'heading':
        return `h${b.level}:${inlineText(b.content)}`;
      case 'paragraph':
        return `p:${inlineText(b.content)}`;
      case 'list':
        return `${b.ordered ? 'ol' : 'ul'}:${b.items.map(inlineText).join('/')}`;
      case 'pre':
        return `pre:${b.text}`;
      case 'table':
        return 'table';
    }
  });
  assert.deepEqual(kinds, [
    'h1:Title',
    'h4:Four',
    'p:##### five is text para one continues here',
    'ul:item a/item b',
    'ol:first/second of the same list',
    'pre:<raw> **not bold**',
    'p:#tag line after',
  ]);
});

test('an unclosed fence runs to the end', () => {
  assert.deepEqual(parseMarkdown('```\na\nb'), [{ kind: 'pre', text: 'a\nb' }]);
});
