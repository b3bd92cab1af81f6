// A bare page holding only the palette and the help viewer, bundled from ui/ with
// their style sheets, opened in Debian's Chromium through playwright-core.
import * as esbuild from 'esbuild';
import type { Page } from 'playwright-core';
import { launch } from './support/browser.js';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { CommandInfo, KeyBinding } from '../../base/records';

// The test runner names the repository root; it also runs the tests from there.
const root = process.env.QUILLBAR_ROOT ?? process.cwd();

async function bundle(): Promise<string> {
  const result = await esbuild.build({
    absWorkingDir: root,
    stdin: {
      contents: `import { Palette } from "./ui/palette.ts";
import { HelpViewer } from "./ui/help.ts";
window.Palette = Palette;
window.HelpViewer = HelpViewer;`,
      resolveDir: root,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    loader: { '.md': 'text' },
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0]!.text;
}

export interface Fixture {
  page: Page;
  errors: Error[];
  close: () => Promise<void>;
}

/** Starts Chromium on the fixture page; `close()` ends it. */
export async function openFixture(): Promise<Fixture> {
  const script = await bundle();
  const css = ['ui/palette.css', 'ui/help.css'].map((f) => readFileSync(path.join(root, f), 'utf8')).join('\n');
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors: Error[] = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.setContent(`<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 13px/1.35 sans-serif; }
${css}</style></head><body><main id="score" style="height:2000px">score</main></body></html>`);
  await page.addScriptTag({ content: script });
  return {
    page,
    errors,
    close: () => browser.close(),
  };
}

const plain = { mod: false, ctrl: false, meta: false, shift: false, alt: false };

/** The keymap bindings the panels read (a part of the real table, as the engine answers it on Linux). */
export const KEYMAP: KeyBinding[] = [
  { ...plain, action: 'entry.stack', code: 'Enter', label: 'Return' },
  { ...plain, action: 'note.stringUp', code: 'ArrowUp', label: 'Up' },
  { ...plain, action: 'note.stringDown', code: 'ArrowDown', label: 'Down' },
  { ...plain, action: 'field.cancel', code: 'Escape', label: 'Esc' },
  { ...plain, action: 'file.save', code: 'KeyS', mod: true, ctrl: true, label: 'Ctrl+S' },
  { ...plain, action: 'file.saveAs', code: 'KeyS', mod: true, ctrl: true, shift: true, label: 'Ctrl+Shift+S' },
];

/** A few catalogue entries, enough for searching, forms and key labels. */
export const COMMANDS: CommandInfo[] = [
  {
    id: 'section',
    title: 'Section marker…',
    keywords: 'exercise label double barline time key tempo',
    args: [
      { name: 'label', label: 'Label', placeholder: 'Exercise 2' },
      { name: 'time', label: 'Time signature', placeholder: 'unchanged, e.g. 3/4', optional: true },
    ],
    keys: '',
  },
  {
    id: 'tempo',
    title: 'Tempo…',
    keywords: 'bpm speed',
    args: [{ name: 'bpm', label: 'Tempo (bpm)', placeholder: '20–400' }],
    keys: '',
  },
  { id: 'metronome', title: 'Metronome on/off', keywords: 'click', args: [], keys: '' },
  { id: 'save', title: 'Save', action: 'file.save', args: [], keys: 'Ctrl+S' },
  { id: 'saveAs', title: 'Save as…', action: 'file.saveAs', args: [], keys: 'Ctrl+Shift+S' },
  { id: 'help', title: 'Help', keywords: 'guide manual keys shortcuts how', args: [], keys: '' },
];

/** What the fixture page holds on its window (for casts inside page callbacks). */
export interface TestWindow {
  Palette: typeof import('../../ui/palette.js').Palette;
  HelpViewer: typeof import('../../ui/help.js').HelpViewer;
  palette: import('../../ui/palette.js').Palette;
  help: import('../../ui/help.js').HelpViewer;
  log: unknown[];
}
