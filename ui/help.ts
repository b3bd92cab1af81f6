// The help viewer: the built-in user guide in a large scrolling panel over the score.
//
// Usage in the main module (build it before installing the main key handler, so
// that its close-key listener runs first):
//
//   const help = new HelpViewer({ keymap, onClose: () => refresh() });
//   // Effect "help":         help.open();
//   // window key handler:    if (help.isOpen()) return;
//
// The guide is rendered once, here, from ui/guide.md (bundled as text). While the
// viewer is open the panel has the focus, so the arrow keys and Page Up/Down scroll
// it natively; the close key (the keymap's `field.cancel`, Esc) closes it and that
// key press goes no further, so it never reaches the Editor.

import guide from './guide.md';
import { renderMarkdown } from './markdown.js';
import type { KeyBinding } from '../base/records';
import { isPlainKey, plainBindingFor } from './palette-keys.js';
import { createBackdrop, showBackdrop } from './panel_backdrop.js';

export interface HelpOptions {
  keymap: readonly KeyBinding[];
  /** Called whenever the viewer closes. */
  onClose: () => void;
  /** The guide's Markdown; the built-in guide when absent. */
  guide?: string;
  parent?: HTMLElement;
}

const HINT = 'Esc to close · arrows and Page Up/Down to scroll';

export class HelpViewer {
  private readonly opts: HelpOptions;
  private readonly backdrop: HTMLDivElement;
  private readonly panel: HTMLElement;
  private readonly closeKey: KeyBinding | undefined;
  private readonly onWindowKey: (ev: KeyboardEvent) => void;
  private readonly win: Window;
  /** What the last score from another program lost, shown above the guide while it is open. */
  private readonly report: HTMLElement;
  private freshReport = false;

  constructor(opts: HelpOptions) {
    this.opts = opts;
    const parent = opts.parent ?? document.body;
    const doc = parent.ownerDocument;
    this.win = doc.defaultView ?? window;
    this.closeKey = plainBindingFor(opts.keymap, 'field.cancel');

    this.backdrop = createBackdrop(doc, 'help-backdrop');
    this.panel = doc.createElement('article');
    this.panel.className = 'help';
    this.panel.tabIndex = -1;
    this.panel.setAttribute('role', 'dialog');
    this.panel.setAttribute('aria-modal', 'true');
    this.panel.setAttribute('aria-label', 'User guide');
    this.report = doc.createElement('section');
    this.report.className = 'import-report';
    this.report.hidden = true;
    this.panel.append(this.report, renderMarkdown(opts.guide ?? guide, doc));
    const hint = doc.createElement('div');
    hint.className = 'help-hint';
    hint.textContent = HINT;
    this.backdrop.append(this.panel, hint);
    parent.appendChild(this.backdrop);

    this.backdrop.addEventListener('mousedown', (ev) => {
      if (!this.panel.contains(ev.target as Node)) {
        ev.preventDefault();
        this.close();
      }
    });
    // Capturing on the window puts this ahead of every other key handler.
    this.onWindowKey = (ev) => {
      this.handleKey(ev);
    };
    this.win.addEventListener('keydown', this.onWindowKey, true);
  }

  isOpen(): boolean {
    return !this.backdrop.hidden;
  }

  /**
   * The import report of the document on screen, or none: a title and one line per item,
   * set as text. The next opening starts at it.
   */
  setImportReport(report: { title: string; lines: readonly string[] } | null): void {
    const doc = this.report.ownerDocument;
    this.report.replaceChildren();
    this.report.hidden = report === null;
    this.freshReport = report !== null;
    if (!report) return;
    const heading = doc.createElement('h2');
    const span = doc.createElement('span');
    span.textContent = report.title;
    heading.append(span);
    const list = doc.createElement('ul');
    for (const line of report.lines) {
      const item = doc.createElement('li');
      item.textContent = line;
      list.append(item);
    }
    this.report.append(heading, list);
  }

  /** Shows the guide and gives its panel the keyboard focus. */
  open(): void {
    showBackdrop(this.backdrop, true);
    if (this.freshReport) this.panel.scrollTop = 0;
    this.freshReport = false;
    this.panel.focus({ preventScroll: true });
  }

  close(): void {
    if (!this.isOpen()) return;
    showBackdrop(this.backdrop, false);
    this.opts.onClose();
  }

  /**
   * Closes the viewer on its close key and ends that key press there. Returns true
   * when it took the key; every other key is left to the platform (scrolling).
   */
  handleKey(ev: KeyboardEvent): boolean {
    if (!this.isOpen() || !isPlainKey(ev, this.closeKey, 'Escape')) return false;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    this.close();
    return true;
  }

  /** Removes the window listener (for tests that build several viewers). */
  dispose(): void {
    this.win.removeEventListener('keydown', this.onWindowKey, true);
    this.backdrop.remove();
  }
}
