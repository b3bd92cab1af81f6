// The command palette: a floating window that searches the command catalogue,
// asks for a command's values and hands the choice back.
//
// Usage in the main module:
//
//   const palette = new Palette({
//     keymap,                                  // the engine's key bindings
//     search: (query) => engine.searchCommands(query),   // catalogue entries in order
//     run: (id, args) => app.input({ command: { id, args } }),  // one engine call, then the refresh
//     onClose: () => refresh(),
//   });
//   // Effect "palette":        palette.open();
//   // window key handler:      if (palette.isOpen()) return;   (the palette takes its own keys)
//
// The palette builds its elements into `parent` (document.body by default) at
// construction. Its keys reach it through the focused text box; `handleKey` lets a
// window-level handler pass it a key press too (each press is acted on once).
// A command runs only after the palette has closed, so `onClose` comes before `run`.

import type { CommandInfo, KeyBinding } from '../base/records';
import { isPlainKey, plainBindingFor } from './palette-keys.js';
import { createBackdrop, showBackdrop } from './panel_backdrop.js';

export interface PaletteOptions {
  keymap: readonly KeyBinding[];
  /** The matching commands for a query, in catalogue order (every command for ""). */
  search: (query: string) => readonly CommandInfo[];
  /** Runs a command with its values keyed by argument name, exactly as typed. */
  run: (id: string, args: Record<string, string>) => void;
  /** Called whenever the palette closes. */
  onClose: () => void;
  parent?: HTMLElement;
}

const FORM_HINT = 'Return to apply · Esc to cancel · Tab between boxes';

/** The form title: the command's title without its ellipsis. */
export function formTitle(title: string): string {
  return title.replace(/…/g, '').trim();
}

/** The selection after moving by `step`, wrapping at both ends. */
export function wrapIndex(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

function plainTextInput(doc: Document, cls: string): HTMLInputElement {
  const input = doc.createElement('input');
  input.type = 'text';
  input.className = cls;
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.setAttribute('autocapitalize', 'off');
  input.setAttribute('autocorrect', 'off');
  return input;
}

export class Palette {
  private readonly opts: PaletteOptions;
  private readonly doc: Document;
  private readonly backdrop: HTMLDivElement;
  private readonly box: HTMLDivElement;
  private readonly keys: { confirm?: KeyBinding; close?: KeyBinding; up?: KeyBinding; down?: KeyBinding };
  private matches: readonly CommandInfo[] = [];
  private selected = 0;
  private query: HTMLInputElement | null = null;
  private list: HTMLUListElement | null = null;
  private formCommand: CommandInfo | null = null;
  private formInputs: HTMLInputElement[] = [];
  private readonly handled = new WeakSet<Event>();
  /** While the palette offers a list of its caller's (`pick`) instead of the commands. */
  private picking: { items: CommandInfo[]; chosen: (index: number) => void } | null = null;

  constructor(opts: PaletteOptions) {
    this.opts = opts;
    const parent = opts.parent ?? document.body;
    this.doc = parent.ownerDocument;
    this.keys = {
      confirm: plainBindingFor(opts.keymap, 'entry.stack'),
      close: plainBindingFor(opts.keymap, 'field.cancel'),
      up: plainBindingFor(opts.keymap, 'note.stringUp'),
      down: plainBindingFor(opts.keymap, 'note.stringDown'),
    };

    this.backdrop = createBackdrop(this.doc, 'palette-backdrop');
    this.box = this.doc.createElement('div');
    this.box.className = 'palette';
    this.box.setAttribute('role', 'dialog');
    this.box.setAttribute('aria-modal', 'true');
    this.box.setAttribute('aria-label', 'Command palette');
    this.backdrop.appendChild(this.box);
    parent.appendChild(this.backdrop);

    this.backdrop.addEventListener('keydown', (ev) => {
      this.handleKey(ev);
    });
    this.backdrop.addEventListener('mousedown', (ev) => this.onMouseDown(ev));
  }

  isOpen(): boolean {
    return !this.backdrop.hidden;
  }

  /** Shows the search view with an empty query and the first match selected. */
  open(): void {
    showBackdrop(this.backdrop, true);
    this.showSearch();
  }

  /**
   * Offers `items` to choose from as the commands are offered (typing narrows them down);
   * `chosen` gets the index of the one chosen, and nothing is called on Esc.
   */
  pick(items: readonly string[], chosen: (index: number) => void): void {
    this.picking = {
      items: items.map((title, index) => ({ id: String(index), title, args: [], keys: '' })),
      chosen,
    };
    showBackdrop(this.backdrop, true);
    this.showSearch();
  }

  /** Hides the palette without running anything. */
  close(): void {
    if (!this.isOpen()) return;
    showBackdrop(this.backdrop, false);
    this.box.replaceChildren();
    this.query = null;
    this.list = null;
    this.formCommand = null;
    this.formInputs = [];
    this.picking = null;
    this.opts.onClose();
  }

  /**
   * Acts on a key press while the palette is open. Returns true when the palette
   * took the key (its default action is then suppressed); other keys are left to
   * the text boxes.
   */
  handleKey(ev: KeyboardEvent): boolean {
    if (!this.isOpen() || ev.isComposing) return false;
    if (this.handled.has(ev)) return true;
    const took = this.formCommand ? this.formKey(ev) : this.searchKey(ev);
    if (took) {
      this.handled.add(ev);
      ev.preventDefault();
      ev.stopPropagation();
    }
    return took;
  }

  private searchKey(ev: KeyboardEvent): boolean {
    const k = this.keys;
    if (isPlainKey(ev, k.down, 'ArrowDown')) {
      this.moveSelection(1);
    } else if (isPlainKey(ev, k.up, 'ArrowUp')) {
      this.moveSelection(-1);
    } else if (isPlainKey(ev, k.confirm, 'Enter')) {
      const cmd = this.matches[this.selected];
      if (cmd) this.choose(cmd);
    } else if (isPlainKey(ev, k.close, 'Escape')) {
      this.close();
    } else {
      return false;
    }
    return true;
  }

  private formKey(ev: KeyboardEvent): boolean {
    if (isPlainKey(ev, this.keys.confirm, 'Enter')) {
      this.submitForm();
      return true;
    }
    if (isPlainKey(ev, this.keys.close, 'Escape')) {
      this.close();
      return true;
    }
    if (ev.code === 'Tab' && !ev.ctrlKey && !ev.altKey && !ev.metaKey) {
      // Tab moves between the boxes and wraps, so the focus never leaves the form.
      const inputs = this.formInputs;
      const at = inputs.indexOf(this.doc.activeElement as HTMLInputElement);
      inputs[wrapIndex(at < 0 ? 0 : at, ev.shiftKey ? -1 : 1, inputs.length)]?.focus();
      return true;
    }
    return false;
  }

  private onMouseDown(ev: MouseEvent): void {
    const target = ev.target as Node;
    if (!this.box.contains(target)) {
      ev.preventDefault();
      this.close();
      return;
    }
    const item = (target instanceof Element ? target : target.parentElement)?.closest<HTMLElement>('.palette-item');
    if (item && this.list?.contains(item)) {
      // Keep the focus in the search box while choosing with the mouse.
      ev.preventDefault();
      const cmd = this.matches[Number(item.dataset.index)];
      if (cmd) this.choose(cmd);
      return;
    }
    // A press on the box's own surface must not take the focus out of the boxes.
    if (!(target instanceof HTMLInputElement)) ev.preventDefault();
  }

  private showSearch(): void {
    this.formCommand = null;
    this.formInputs = [];
    const query = plainTextInput(this.doc, 'palette-search');
    query.placeholder = this.picking ? 'Type to narrow the list…' : 'Type a command…';
    query.setAttribute('aria-label', this.picking ? 'Choice' : 'Command');
    query.addEventListener('input', () => {
      this.selected = 0;
      this.listMatches();
    });
    const list = this.doc.createElement('ul');
    list.className = 'palette-list';
    list.setAttribute('role', 'listbox');
    this.query = query;
    this.list = list;
    this.box.replaceChildren(query, list);
    this.selected = 0;
    this.listMatches();
    query.focus();
  }

  private moveSelection(step: number): void {
    this.selected = wrapIndex(this.selected, step, this.matches.length);
    this.listMatches();
  }

  private listMatches(): void {
    if (!this.query || !this.list) return;
    const words = this.query.value.toLowerCase().split(/\s+/).filter(Boolean);
    this.matches = this.picking
      ? this.picking.items.filter((item) => words.every((w) => item.title.toLowerCase().includes(w)))
      : this.opts.search(this.query.value);
    this.selected = Math.max(0, Math.min(this.selected, this.matches.length - 1));
    const items: HTMLLIElement[] = [];
    if (this.matches.length === 0) {
      const li = this.doc.createElement('li');
      li.className = 'empty';
      li.textContent = this.picking ? 'Nothing matches' : 'No matching command';
      items.push(li);
    }
    this.matches.forEach((cmd, index) => {
      const li = this.doc.createElement('li');
      li.className = index === this.selected ? 'palette-item selected' : 'palette-item';
      li.dataset.index = String(index);
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', String(index === this.selected));
      const title = this.doc.createElement('span');
      title.className = 'palette-item-title';
      title.textContent = cmd.title;
      li.appendChild(title);
      if (cmd.keys) {
        const key = this.doc.createElement('kbd');
        key.className = 'palette-key';
        key.textContent = cmd.keys;
        li.appendChild(key);
      }
      items.push(li);
    });
    this.list.replaceChildren(...items);
    const selectedItem = items[this.selected];
    if (this.matches.length > 0 && selectedItem && typeof selectedItem.scrollIntoView === 'function') {
      selectedItem.scrollIntoView({ block: 'nearest' });
    }
  }

  private choose(cmd: CommandInfo): void {
    const picking = this.picking;
    if (picking) {
      this.close();
      picking.chosen(Number(cmd.id));
      return;
    }
    if (cmd.args.length > 0) {
      this.showForm(cmd);
      return;
    }
    this.close();
    this.opts.run(cmd.id, {});
  }

  private showForm(cmd: CommandInfo): void {
    this.query = null;
    this.list = null;
    this.formCommand = cmd;
    const title = this.doc.createElement('div');
    title.className = 'palette-title';
    title.textContent = formTitle(cmd.title);
    const form = this.doc.createElement('form');
    form.className = 'palette-form';
    form.addEventListener('submit', (ev) => ev.preventDefault());
    this.formInputs = cmd.args.map((arg, index) => {
      const row = this.doc.createElement('label');
      row.className = 'palette-row';
      const label = this.doc.createElement('span');
      label.className = 'palette-label';
      label.textContent = arg.optional ? arg.label : `${arg.label} *`;
      const input = plainTextInput(this.doc, 'palette-input');
      input.name = arg.name;
      input.placeholder = arg.placeholder;
      input.id = `palette-arg-${index}`;
      row.append(label, input);
      form.appendChild(row);
      return input;
    });
    const hint = this.doc.createElement('div');
    hint.className = 'palette-hint';
    hint.textContent = FORM_HINT;
    this.box.replaceChildren(title, form, hint);
    this.formInputs[0]?.focus();
  }

  private submitForm(): void {
    const cmd = this.formCommand;
    if (!cmd) return;
    const values: Record<string, string> = {};
    for (const input of this.formInputs) values[input.name] = input.value;
    this.close();
    this.opts.run(cmd.id, values);
  }
}
