// A small Markdown renderer for the built-in user guide.
//
//   parseMarkdown(text)      -> Block[]    pure: block structure with inline trees
//   parseInline(text)        -> Inline[]   pure: one line of inline markup
//   renderMarkdown(text, doc) -> DocumentFragment   DOM nodes, text always set as text
//
// The subset: headings of levels 1 to 4, paragraphs, tables (a backslash before a bar
// keeps it inside the cell), bulleted and numbered lists without nesting, fenced
// preformatted blocks, and inline strong, emphasis, code spans and links (shown as
// their text). Nothing is ever parsed as HTML: every piece of document text ends up
// in a text node.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'strong'; children: Inline[] }
  | { kind: 'em'; children: Inline[] };

export type Block =
  | { kind: 'heading'; level: 1 | 2 | 3 | 4; content: Inline[] }
  | { kind: 'paragraph'; content: Inline[] }
  | { kind: 'list'; ordered: boolean; items: Inline[][] }
  | { kind: 'table'; head: Inline[][]; rows: Inline[][][] }
  | { kind: 'pre'; text: string };

const HEADING = /^(#{1,4})\s+(\S.*)$/;
const LIST_ITEM = /^\s*(?:[-*]|(\d+)\.)\s+/;
const FENCE = '```';

function isListLine(line: string): boolean {
  return LIST_ITEM.test(line);
}

function isBlank(line: string): boolean {
  return line.trim() === '';
}

/** Lines that end a paragraph (besides blank lines). */
function startsOtherBlock(line: string): boolean {
  return line.startsWith('#') || line.startsWith('|') || line.startsWith(FENCE) || isListLine(line);
}

/** Cells of one table row: outer bars removed, split at bars not escaped by a backslash. */
export function tableCells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  return s.split(/(?<!\\)\|/).map((c) => c.trim());
}

export function parseMarkdown(text: string): Block[] {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (isBlank(line)) {
      i++;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1]!.length as 1 | 2 | 3 | 4;
      blocks.push({ kind: 'heading', level, content: parseInline(heading[2]!.trim()) });
      i++;
      continue;
    }
    if (line.startsWith('|')) {
      const rowLines: string[] = [];
      while (i < lines.length && lines[i]!.startsWith('|')) rowLines.push(lines[i++]!);
      const [headLine, , ...body] = rowLines;
      blocks.push({
        kind: 'table',
        head: tableCells(headLine!).map(parseInline),
        rows: body.map((r) => tableCells(r).map(parseInline)),
      });
      continue;
    }
    if (isListLine(line)) {
      const ordered = LIST_ITEM.exec(line)![1] !== undefined;
      const items: Inline[][] = [];
      while (i < lines.length && isListLine(lines[i]!)) {
        items.push(parseInline(lines[i]!.replace(LIST_ITEM, '').trim()));
        i++;
      }
      blocks.push({ kind: 'list', ordered, items });
      continue;
    }
    if (line.startsWith(FENCE)) {
      const content: string[] = [];
      i++;
      while (i < lines.length && !lines[i]!.startsWith(FENCE)) content.push(lines[i++]!);
      i++; // the closing fence (or the end of the text)
      blocks.push({ kind: 'pre', text: content.join('\n') });
      continue;
    }
    // A paragraph always takes its first line, so a stray line such as "#tag" cannot stall the walk.
    const parts: string[] = [line.trim()];
    i++;
    while (i < lines.length && !isBlank(lines[i]!) && !startsOtherBlock(lines[i]!)) {
      parts.push(lines[i]!.trim());
      i++;
    }
    blocks.push({ kind: 'paragraph', content: parseInline(parts.join(' ')) });
  }
  return blocks;
}

// Inline parsing works on a string in which code spans, escaped characters and the
// emphasis delimiters found so far are replaced by private-use characters, so that
// each later step cannot see into what an earlier one took out.
const CODE_BASE = 0xe000; // one character per code span, indexing `codes`
const LITERAL_BASE = 0xf000; // an escaped character, offset by its code (all ASCII)
const STRONG_OPEN = '\uf900';
const STRONG_CLOSE = '\uf901';
const EM_OPEN = '\uf902';
const EM_CLOSE = '\uf903';

const CODE_SPAN = /``\x20?(.+?)\x20?``|`([^`]+)`/g;
const ESCAPED = /\\([\\`*_[\]|])/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;

export function parseInline(source: string): Inline[] {
  const codes: string[] = [];
  let s = source.replace(CODE_SPAN, (_m, double: string | undefined, single: string | undefined) => {
    codes.push(double ?? single ?? '');
    return String.fromCharCode(CODE_BASE + codes.length - 1);
  });
  // An escaped character is shown as itself and never acts as markup.
  s = s.replace(ESCAPED, (_m, ch: string) => String.fromCharCode(LITERAL_BASE + ch.charCodeAt(0)));
  s = s.replace(LINK, '$1');
  s = s.replace(/\*\*(.+?)\*\*/g, `${STRONG_OPEN}$1${STRONG_CLOSE}`);
  s = s.replace(/\*(.+?)\*/g, `${EM_OPEN}$1${EM_CLOSE}`);
  return buildInlineTree(s, codes);
}

function buildInlineTree(s: string, codes: string[]): Inline[] {
  type Frame = { kind: 'strong' | 'em' | 'root'; children: Inline[] };
  const stack: Frame[] = [{ kind: 'root', children: [] }];
  let text = '';
  const top = (): Frame => stack[stack.length - 1]!;
  const flush = (): void => {
    if (text) top().children.push({ kind: 'text', text });
    text = '';
  };
  const open = (kind: 'strong' | 'em'): void => {
    const frame: Frame = { kind, children: [] };
    top().children.push(frame as Inline);
    stack.push(frame);
  };
  const close = (kind: 'strong' | 'em'): void => {
    // Delimiters found by separate passes may cross (**a *b** c*): close the inner
    // element at the crossing and open it again after, as a browser repairs markup.
    const reopen: ('strong' | 'em')[] = [];
    while (stack.length > 1 && top().kind !== kind) reopen.push(stack.pop()!.kind as 'strong' | 'em');
    if (stack.length > 1) stack.pop();
    for (const k of reopen.reverse()) open(k);
  };
  for (const ch of s) {
    const c = ch.charCodeAt(0);
    if (ch === STRONG_OPEN || ch === EM_OPEN) {
      flush();
      open(ch === STRONG_OPEN ? 'strong' : 'em');
    } else if (ch === STRONG_CLOSE || ch === EM_CLOSE) {
      flush();
      close(ch === STRONG_CLOSE ? 'strong' : 'em');
    } else if (c >= CODE_BASE && c < CODE_BASE + codes.length) {
      flush();
      top().children.push({ kind: 'code', text: codes[c - CODE_BASE]! });
    } else if (c >= LITERAL_BASE && c < LITERAL_BASE + 128) {
      text += String.fromCharCode(c - LITERAL_BASE);
    } else {
      text += ch;
    }
  }
  flush();
  return dropEmpty(stack[0]!.children);
}

// A reopened element that got no text before its own closing delimiter leaves nothing.
function dropEmpty(content: Inline[]): Inline[] {
  const out: Inline[] = [];
  for (const node of content) {
    if (node.kind === 'strong' || node.kind === 'em') {
      const children = dropEmpty(node.children);
      if (children.length > 0) out.push({ kind: node.kind, children });
    } else {
      out.push(node);
    }
  }
  return out;
}

/** The plain text of inline content (for tests and accessible names). */
export function inlineText(content: Inline[]): string {
  return content.map((n) => (n.kind === 'text' || n.kind === 'code' ? n.text : inlineText(n.children))).join('');
}

function appendInline(parent: Node, content: Inline[], doc: Document): void {
  for (const node of content) {
    if (node.kind === 'text') {
      parent.appendChild(doc.createTextNode(node.text));
    } else if (node.kind === 'code') {
      const el = doc.createElement('code');
      el.textContent = node.text;
      // A lone key sign (` ' . ;) is a speck in the typewriter face: shown larger and bold.
      if (/^[`'.,;:]$/.test(node.text)) el.className = 'key-sign';
      parent.appendChild(el);
    } else {
      const el = doc.createElement(node.kind);
      appendInline(el, node.children, doc);
      parent.appendChild(el);
    }
  }
}

function cellRow(cells: Inline[][], tag: 'th' | 'td', doc: Document): HTMLTableRowElement {
  const tr = doc.createElement('tr');
  for (const cell of cells) {
    const el = doc.createElement(tag);
    appendInline(el, cell, doc);
    tr.appendChild(el);
  }
  return tr;
}

export function renderBlocks(blocks: Block[], doc: Document = document): DocumentFragment {
  const out = doc.createDocumentFragment();
  for (const block of blocks) {
    switch (block.kind) {
      case 'heading': {
        const h = doc.createElement(`h${block.level}`);
        const span = doc.createElement('span');
        appendInline(span, block.content, doc);
        h.appendChild(span);
        out.appendChild(h);
        break;
      }
      case 'paragraph': {
        const p = doc.createElement('p');
        appendInline(p, block.content, doc);
        out.appendChild(p);
        break;
      }
      case 'list': {
        const list = doc.createElement(block.ordered ? 'ol' : 'ul');
        for (const item of block.items) {
          const li = doc.createElement('li');
          appendInline(li, item, doc);
          list.appendChild(li);
        }
        out.appendChild(list);
        break;
      }
      case 'table': {
        const table = doc.createElement('table');
        const thead = doc.createElement('thead');
        thead.appendChild(cellRow(block.head, 'th', doc));
        table.appendChild(thead);
        const tbody = doc.createElement('tbody');
        for (const row of block.rows) tbody.appendChild(cellRow(row, 'td', doc));
        table.appendChild(tbody);
        out.appendChild(table);
        break;
      }
      case 'pre': {
        const pre = doc.createElement('pre');
        pre.textContent = block.text;
        out.appendChild(pre);
        break;
      }
    }
  }
  return out;
}

export function renderMarkdown(text: string, doc: Document = document): DocumentFragment {
  return renderBlocks(parseMarkdown(text), doc);
}
