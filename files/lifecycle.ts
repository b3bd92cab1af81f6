// Moving the document between the Editor and the disk: save, open, new, the two
// exports and printing. Every outcome ends in a notice; a cancelled dialog ends silently.
import type { App } from '../base/app';
import { errorText, invoke, readBytes } from '../base/host';
import { fileNameOf, stemOf } from '../base/paths';
import type { SaveCopy, SavedAudio } from '../base/records';
import { importNotice, isScorePath, type TuningRecord } from '../view/score_import';
import type { ScoreView } from '../view/score_view';

export interface SavedSongAttacher {
  attachSavedSong(saved: SavedAudio, documentPath: string): Promise<void>;
}

/** A dialog's answer: the chosen path, or null when cancelled or when the call failed. */
async function pick(name: string, args: Record<string, unknown> = {}): Promise<string | null> {
  try {
    const answer = await invoke(name, args);
    return typeof answer === 'string' ? answer : null;
  } catch {
    return null;
  }
}

export interface Lifecycle {
  saveDocument(as: boolean): Promise<void>;
  openDocument(): Promise<void>;
  /** Reads and loads the document or score at `path`, with its notices; the open document stays on failure. */
  openPath(path: string): Promise<void>;
  startNewDocument(): Promise<void>;
  exportFile(kind: string, extension: string, writer: (path: string) => Promise<void>): Promise<void>;
  printScore(): Promise<void>;
}

/** `importScore`: the score view's reader of other programs' scores. */
export function createLifecycle(
  app: App,
  songs: SavedSongAttacher | null,
  importScore: ScoreView['importScore'],
): Lifecycle {
  const { engine, scoreView } = app;

  async function saveDocument(as: boolean): Promise<void> {
    let target = app.currentPath;
    if (target === null || as) {
      target = await pick('pick_save', {
        suggested: `${app.baseName()}.quillbar`,
        kind: 'Quillbar',
        extension: 'quillbar',
      });
      if (target === null) return;
    }
    let copy: SaveCopy;
    try {
      copy = engine.saveCopy();
      await invoke('write_text', { path: target, contents: copy.text });
    } catch (e) {
      app.refresh([`Couldn't save: ${errorText(e)}`]);
      return;
    }
    app.currentPath = target;
    // Keys go on being handled while the write is pending: only the text that was
    // written counts as saved, so an edit made meanwhile keeps the document changed.
    app.input({ markSaved: copy.point }, [`Saved ${app.displayName()}`]);
  }

  async function openDocument(): Promise<void> {
    if (!(await app.confirmDiscardIfDirty())) return;
    const path = await pick('pick_open');
    if (path === null) return;
    await openPath(path);
  }

  async function openPath(path: string): Promise<void> {
    if (isScorePath(path)) {
      await importPath(path);
      return;
    }
    let text: string;
    try {
      const answer = await invoke('read_text', { path });
      text = typeof answer === 'string' ? answer : '';
    } catch (e) {
      app.refresh([`Couldn't open: ${errorText(e)}`]);
      return;
    }
    const loaded = engine.load(text);
    if (!loaded.ok) {
      app.refresh([`Couldn't open: ${loaded.message}`]);
      return;
    }
    app.currentPath = path;
    scoreView.stop();
    app.refresh([`Opened ${app.displayName()}`]);
    if (loaded.saved && songs) await songs.attachSavedSong(loaded.saved, path);
  }

  // A score from another program becomes a new, changed document named after the file:
  // it has no path, so saving asks where to put the Quillbar document.
  async function importPath(path: string): Promise<void> {
    let notice: string;
    try {
      const bytes = await readBytes(path);
      const tuningFor = (instrument: string, pitches: number[]) =>
        engine.call<TuningRecord | null>('tuningFor', { instrument, pitches }, null);
      const imported = importScore(bytes, tuningFor);
      if (!imported.ok) return app.refresh([importNotice(fileNameOf(path), imported)]);
      const loaded = engine.load(JSON.stringify({ format: 'quillbar', version: 2, doc: imported.doc }));
      if (!loaded.ok) throw loaded.message;
      notice = importNotice(fileNameOf(path), imported);
    } catch (e) {
      app.refresh([`Couldn't open: ${errorText(e)}`]);
      return;
    }
    engine.call('restoreState', { dirty: true }, null);
    app.currentPath = null;
    app.untitledName = stemOf(path);
    scoreView.stop();
    app.refresh([notice]);
  }

  async function startNewDocument(): Promise<void> {
    if (!(await app.confirmDiscardIfDirty())) return;
    engine.newDocument();
    app.currentPath = null;
    app.untitledName = 'Untitled';
    scoreView.stop();
    app.refresh(['New document']);
  }

  async function exportFile(kind: string, extension: string, writer: (path: string) => Promise<void>): Promise<void> {
    const path = await pick('pick_save', { suggested: `${app.baseName()}.${extension}`, kind, extension });
    if (path === null) return;
    try {
      await writer(path);
    } catch (e) {
      app.refresh([`Couldn't export: ${errorText(e)}`]);
      return;
    }
    app.refresh([`Exported ${fileNameOf(path)}`]);
  }

  async function printScore(): Promise<void> {
    scoreView.stop();
    await scoreView.beginPrint();
    try {
      await invoke('print_page');
    } catch (e) {
      app.notify([`Couldn't print: ${errorText(e)}`]);
    }
  }

  return { saveDocument, openDocument, openPath, startNewDocument, exportFile, printScore };
}

/**
 * Start-up: opens the document named on the program's command line in place of the
 * empty one. A file that can't be read or isn't a document leaves the empty document
 * with the reader's notice.
 */
export async function openStartupFile(app: App, life: Lifecycle): Promise<void> {
  let path: unknown;
  try {
    path = await invoke('startup_file');
  } catch (e) {
    app.refresh([`Couldn't open: ${errorText(e)}`]);
    return;
  }
  if (typeof path !== 'string') return;
  // Keys typed while the window came up are not dropped without asking.
  if (!(await app.confirmDiscardIfDirty())) return;
  await life.openPath(path);
}

/** Registers the document effects with the main module. */
export function installLifecycle(
  app: App,
  songs: SavedSongAttacher | null,
  importScore: ScoreView['importScore'],
): Lifecycle {
  const life = createLifecycle(app, songs, importScore);
  app.effects.set('save', (e) => life.saveDocument(e.as === true));
  app.effects.set('open', () => life.openDocument());
  app.effects.set('new', () => life.startNewDocument());
  app.effects.set('print', () => life.printScore());
  app.effects.set('exportGp', () =>
    life.exportFile('Guitar Pro', 'gp', async (path) => {
      const bytes = await app.scoreView.exportGp(app.engine.scoreView(), app.baseName());
      await invoke('write_bytes', { path, contents: Array.from(bytes) });
    }),
  );
  app.effects.set('exportMidi', () =>
    life.exportFile('MIDI', 'mid', async (path) => {
      const bytes = await app.scoreView.exportMidi(app.engine.scoreView());
      await invoke('write_bytes', { path, contents: Array.from(bytes) });
    }),
  );
  app.effects.set('exportText', () =>
    life.exportFile('Text', 'txt', async (path) => {
      await invoke('write_text', { path, contents: app.engine.textTab() });
    }),
  );
  return life;
}
