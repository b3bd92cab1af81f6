// Moving the document between the Editor and the disk: save, open, new, the two
// exports and printing. Every outcome ends in a notice; a cancelled dialog ends silently.
import type { App } from '../base/app';
import { errorText, invoke, invokeQuietly, readBytes } from '../base/host';
import { fileNameOf, folderOf, stemOf } from '../base/paths';
import type { SaveCopy, SavedAudio } from '../base/records';
import { importNotice, importReport, isScorePath, type TuningRecord } from '../view/score_import';
import type { ScoreView } from '../view/score_view';

/** Text past this size takes the page long enough to read that the busy sign goes up first. */
const LARGE_FILE = 256 * 1024;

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
  /** Answers whether the document was written. */
  saveDocument(as: boolean): Promise<boolean>;
  /**
   * Ends the program (there is one window): with unsaved changes only after the question,
   * saving first when the person chooses Save and the save succeeds.
   */
  closeWindow(): Promise<void>;
  openDocument(): Promise<void>;
  /** Reads and loads the document or score at `path`, with its notices; the open document stays on failure. */
  openPath(path: string): Promise<void>;
  startNewDocument(): Promise<void>;
  /** `title`: the dialog's, "Export MIDI"; `kind`: its file type filter's name. */
  exportFile(title: string, kind: string, extension: string, writer: (path: string) => Promise<void>): Promise<void>;
  printScore(): Promise<void>;
}

/** `importScore`: the score view's reader of other programs' scores. */
export function createLifecycle(
  app: App,
  songs: SavedSongAttacher | null,
  importScore: ScoreView['importScore'],
): Lifecycle {
  const { engine, scoreView } = app;
  // The folder of the last file picked, opened or written: where a dialog for a document
  // that has no folder of its own starts.
  let lastFolder: string | null = null;

  /** Where a save, export or print dialog starts: the document's folder, else the last one used ("" the home folder). */
  function startFolder(): string {
    return app.currentPath !== null ? folderOf(app.currentPath) : (lastFolder ?? '');
  }

  async function pickSave(title: string, kind: string, extension: string): Promise<string | null> {
    const path = await pick('pick_save', {
      suggested: `${app.baseName()}.${extension}`,
      kind,
      extension,
      title,
      folder: startFolder(),
    });
    if (path !== null) lastFolder = folderOf(path);
    return path;
  }

  async function saveDocument(as: boolean): Promise<boolean> {
    let target = app.currentPath;
    if (target === null || as) {
      target = await pickSave(as ? 'Save As' : 'Save', 'Quillbar documents', 'quillbar');
      if (target === null) return false;
    }
    let copy: SaveCopy;
    try {
      copy = engine.saveCopy();
      await invoke('write_text', { path: target, contents: copy.text });
    } catch (e) {
      app.refresh([`Couldn't save ${fileNameOf(target)}: ${errorText(e)}`]);
      return false;
    }
    app.currentPath = target;
    // Keys go on being handled while the write is pending: only the text that was
    // written counts as saved, so an edit made meanwhile keeps the document changed.
    app.input({ markSaved: copy.point }, [`Saved ${app.displayName()}`]);
    return true;
  }

  async function closeWindow(): Promise<void> {
    if (engine.dirty() || app.keptWork) {
      let answer: unknown;
      try {
        answer = await invoke('confirm_close', { message: `Save changes to "${app.displayName()}" before closing?` });
      } catch {
        return;
      }
      if (answer === 'save') {
        if (!(await saveDocument(false))) return;
      } else if (answer === 'discard') {
        await app.discardWork?.();
      } else {
        return;
      }
    }
    await invokeQuietly('force_quit');
  }

  async function openDocument(): Promise<void> {
    if (!(await app.confirmDiscardIfDirty())) return;
    const path = await pick('pick_open');
    if (path === null) return;
    await openPath(path);
  }

  async function openPath(path: string): Promise<void> {
    // Keys typed while the file loads go to the document it brings, not to the one it replaces.
    lastFolder = folderOf(path);
    const done = app.busy(`Opening ${fileNameOf(path)}\u2026`, true);
    let saved: SavedAudio | null = null;
    try {
      saved = isScorePath(path) ? (await importPath(path), null) : await openDocumentFile(path);
    } finally {
      done();
    }
    if (saved && songs) await songs.attachSavedSong(saved, path);
  }

  /** Reading large files blocks the page: the busy sign goes up first. */
  async function beforeBlockingWork(size: number): Promise<void> {
    if (size > LARGE_FILE) await app.showBusyNow();
  }

  /** Answers the document's saved song, if any, once it is open. */
  async function openDocumentFile(path: string): Promise<SavedAudio | null> {
    let text: string;
    const t0 = performance.now();
    try {
      const answer = await invoke('read_text', { path });
      text = typeof answer === 'string' ? answer : '';
    } catch (e) {
      app.refresh([`Couldn't open ${fileNameOf(path)}: ${errorText(e)}`]);
      return null;
    }
    performance.measure('open read', { start: t0 });
    await beforeBlockingWork(text.length);
    const t1 = performance.now();
    const loaded = engine.load(text);
    performance.measure('open load', { start: t1 });
    if (!loaded.ok) {
      app.refresh([`Couldn't open ${fileNameOf(path)}: ${loaded.message}`]);
      return null;
    }
    app.currentPath = path;
    app.help?.setImportReport(null);
    scoreView.stop();
    app.refresh([`Opened ${app.displayName()}`]);
    return loaded.saved ?? null;
  }

  // A score from another program becomes a new, changed document named after the file:
  // it has no path, so saving asks where to put the Quillbar document.
  async function importPath(path: string): Promise<void> {
    let notice: string;
    try {
      const t0 = performance.now();
      const bytes = await readBytes(path);
      performance.measure('open read', { start: t0 });
      await beforeBlockingWork(bytes.length);
      const tuningFor = (instrument: 'bass' | 'guitar', pitches: number[]) =>
        engine.tuningFor(instrument, pitches) as TuningRecord | null;
      const imported = importScore(bytes, tuningFor);
      if (!imported.ok) return app.refresh([importNotice(fileNameOf(path), imported)]);
      const t1 = performance.now();
      const loaded = engine.load(JSON.stringify({ format: 'quillbar', version: 2, doc: imported.doc }));
      performance.measure('open load', { start: t1 });
      if (!loaded.ok) throw loaded.message;
      notice = importNotice(fileNameOf(path), imported);
      app.help?.setImportReport(importReport(fileNameOf(path), imported));
    } catch (e) {
      app.refresh([`Couldn't open ${fileNameOf(path)}: ${errorText(e)}`]);
      return;
    }
    engine.markChanged();
    app.currentPath = null;
    app.untitledName = stemOf(path);
    scoreView.stop();
    app.refresh([notice]);
  }

  async function startNewDocument(): Promise<void> {
    if (!(await app.confirmDiscardIfDirty())) return;
    engine.newDocument();
    app.help?.setImportReport(null);
    app.currentPath = null;
    app.untitledName = 'Untitled';
    scoreView.stop();
    app.refresh(['New document']);
  }

  async function exportFile(
    title: string,
    kind: string,
    extension: string,
    writer: (path: string) => Promise<void>,
  ): Promise<void> {
    const path = await pickSave(title, kind, extension);
    if (path === null) return;
    const done = app.busy(`Exporting ${fileNameOf(path)}\u2026`);
    try {
      await app.showBusyNow(); // the engine writes the file in one piece, blocking the page
      await writer(path);
    } catch (e) {
      app.refresh([`Couldn't export ${fileNameOf(path)}: ${errorText(e)}`]);
      return;
    } finally {
      done();
    }
    app.refresh([`Exported ${fileNameOf(path)}`]);
  }

  async function printScore(): Promise<void> {
    scoreView.stop();
    const done = app.busy(`Preparing ${app.displayName()} for printing\u2026`);
    try {
      await scoreView.beginPrint();
    } finally {
      done();
    }
    try {
      // The print dialog's file printer offers `name`.pdf in the document's folder.
      await invoke('print_page', { name: app.baseName(), folder: startFolder() });
    } catch (e) {
      app.notify([`Couldn't print ${app.displayName()}: ${errorText(e)}`]);
    }
  }

  return { saveDocument, closeWindow, openDocument, openPath, startNewDocument, exportFile, printScore };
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
    app.refresh([`Couldn't open the file named on the command line: ${errorText(e)}`]);
    return;
  }
  if (typeof path !== 'string') return;
  const recovered = app.recovered;
  if (recovered && (app.engine.dirty() || app.keptWork)) {
    // Recovered work is only given up for a question that names it and the file.
    const name = recovered.path === null ? 'Untitled' : fileNameOf(recovered.path);
    let open = false;
    try {
      open =
        (await invoke('confirm_discard', {
          message: `Recovered changes to ${name} from ${recovered.when} were not saved`,
          keep: 'Keep recovered changes',
          discard: recovered.path === path ? 'Open the saved file' : `Open ${fileNameOf(path)}`,
        })) === true;
    } catch {
      open = false;
    }
    if (!open) return;
    await app.discardWork?.();
  } else if (!(await app.confirmDiscardIfDirty())) {
    // Keys typed while the window came up are not dropped without asking.
    return;
  }
  await life.openPath(path);
}

/** Registers the document effects with the main module. */
export function installLifecycle(
  app: App,
  songs: SavedSongAttacher | null,
  importScore: ScoreView['importScore'],
): Lifecycle {
  const life = createLifecycle(app, songs, importScore);
  app.effects.set('save', async (e) => {
    await life.saveDocument(e.as === true);
  });
  app.effects.set('close', () => life.closeWindow());
  app.effects.set('quit', () => life.closeWindow());
  app.effects.set('open', () => life.openDocument());
  app.effects.set('new', () => life.startNewDocument());
  app.effects.set('print', () => life.printScore());
  app.effects.set('exportGp', () =>
    life.exportFile('Export Guitar Pro', 'Guitar Pro', 'gp', async (path) => {
      const bytes = await app.scoreView.exportGp(app.engine.scoreView(), app.baseName());
      await invoke('write_bytes', { path, contents: Array.from(bytes) });
    }),
  );
  app.effects.set('exportMidi', () =>
    life.exportFile('Export MIDI', 'MIDI', 'mid', async (path) => {
      const bytes = await app.scoreView.exportMidi(app.engine.scoreView());
      await invoke('write_bytes', { path, contents: Array.from(bytes) });
    }),
  );
  app.effects.set('exportText', () =>
    life.exportFile('Export text tab', 'Text tab', 'txt', async (path) => {
      await invoke('write_text', { path, contents: app.engine.textTab() });
    }),
  );
  return life;
}
