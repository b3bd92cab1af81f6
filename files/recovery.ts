// Crash recovery: while the document has unsaved changes, a copy of it goes to this
// window's recovery file (through the host, in the configuration folder), so that a
// window that is killed or crashes loses at most the last moments of typing. The next
// start-up takes the newest copy a gone window left and opens it, still changed.
import type { App } from '../base/app';
import { errorText, invoke } from '../base/host';
import { fileNameOf } from '../base/paths';
import type { InputAnswer } from '../base/records';

/** Kept in the status strip while copies fail: the work on screen would be lost in a crash. */
export const UNPROTECTED_WARNING = 'Not protected: recovery copies failing';

/**
 * Changed work is copied once keys have rested this long: a burst of keys makes one copy,
 * not one write of the whole file per key. (Taking it costs the page a few milliseconds
 * even on a long score: the engine keeps the quoted text of what did not change.)
 */
export const RECOVERY_PAUSE_MS = 1000;
/** Typing that never rests is copied anyway, this long after its first uncopied change. */
export const RECOVERY_LONGEST_MS = 10_000;

/** What a recovery file holds: the document file text and the path it belongs to. */
export interface Recovered {
  path: string | null;
  file: string;
}

/** `quotedFile` is the document file text as a JSON string literal. */
function recoveryText(path: string | null, quotedFile: string): string {
  return `{"format":"quillbar-recovery","path":${JSON.stringify(path)},"file":${quotedFile}}`;
}

export function encodeRecovery(r: Recovered): string {
  return recoveryText(r.path, JSON.stringify(r.file));
}

export function decodeRecovery(text: string): Recovered {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    throw new Error('the recovery file is damaged');
  }
  const r = raw as Record<string, unknown> | null;
  if (!r || r.format !== 'quillbar-recovery' || typeof r.file !== 'string')
    throw new Error('the recovery file is damaged');
  return { path: typeof r.path === 'string' ? r.path : null, file: r.file };
}

/** "14:05" for a time today, else "3 Mar 14:05" (local time). */
export function recoveryTime(ms: number, now: number = Date.now()): string {
  const t = new Date(ms),
    today = new Date(now);
  const clock = `${String(t.getHours()).padStart(2, '0')}:${String(t.getMinutes()).padStart(2, '0')}`;
  if (t.toDateString() === today.toDateString()) return clock;
  const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][t.getMonth()];
  return `${t.getDate()} ${month} ${clock}`;
}

export interface RecoveryWriter {
  /** Every answer the page shows passes here: changed work is copied, clean work removes the copy. */
  noteAnswer(answer: Pick<InputAnswer, 'dirty' | 'revision' | 'audio'>): void;
  /** The recovery file already holds what the Editor holds now (it was just recovered from it). */
  adopt(): void;
  /** Writes work the Editor may not hold, which no copy replaces while `kept` says so; answers whether it was written. */
  keep(r: Recovered): Promise<boolean>;
  /** The person threw the work away: the copy is set aside as discarded, not deleted. */
  discard(): Promise<void>;
}

export interface RecoveryDeps {
  /** The document file text as a JSON string literal. */
  quotedFile(): string;
  currentPath(): string | null;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  notify(notices: string[]): void;
  delay?(ms: number, fn: () => void): void;
  /** The clock `delay` runs on, in ms. */
  now?(): number;
  /** Copies failed (false) or work again after failing (true): the page keeps a warning up meanwhile. */
  protectedChanged?(ok: boolean): void;
  /** True while the file holds kept work: no copy may replace it and nothing removes it. */
  kept?(): boolean;
}

export function createRecoveryWriter(deps: RecoveryDeps): RecoveryWriter {
  const delay =
    deps.delay ??
    ((ms, fn) => {
      setTimeout(fn, ms);
    });
  let latest: Pick<InputAnswer, 'dirty' | 'revision' | 'audio'> | null = null;
  let written = ''; // the state the file holds
  let present = false; // the file may exist
  const now = deps.now ?? (() => performance.now());
  let waiting = false; // a copy is due
  let firstChange = 0; // when the oldest change the file lacks was made
  let lastChange = 0;
  let adopting = false;
  let lastFailure = '';
  // Host calls go one after another, so a removal never overtakes a copy.
  let queue: Promise<unknown> = Promise.resolve();
  const stateOf = (a: NonNullable<typeof latest>): string => JSON.stringify([a.revision, a.audio, deps.currentPath()]);

  const kept = (): boolean => deps.kept?.() === true;

  /** Queues one write of the file; answers the failure's notice, or null once written. */
  function write(contents: string): Promise<string | null> {
    const done = queue
      .then(() => deps.invoke('write_recovery', { contents }))
      .then(
        () => null,
        (e) => `Couldn't keep a recovery copy: ${errorText(e)}`,
      );
    queue = done;
    return done;
  }

  /** When the copy of the changes so far is due: keys rested, or typing went on too long. */
  function due(): number {
    return Math.min(lastChange + RECOVERY_PAUSE_MS, firstChange + RECOVERY_LONGEST_MS);
  }

  function copy(): void {
    if (now() < due()) {
      delay(due() - now(), copy);
      return;
    }
    waiting = false;
    if (!latest?.dirty || kept()) return;
    const state = stateOf(latest);
    if (state === written) return;
    let contents: string;
    try {
      contents = recoveryText(deps.currentPath(), deps.quotedFile());
    } catch {
      return; // the engine has already said that it failed
    }
    void write(contents).then((failure) => {
      if (failure === null) {
        present = true;
        written = state;
      } else if (failure !== lastFailure) {
        // Told once, not on every copy, until a copy works again.
        deps.notify([failure]);
      }
      if ((failure === null) !== (lastFailure === '')) deps.protectedChanged?.(failure === null);
      lastFailure = failure ?? '';
    });
  }

  return {
    noteAnswer(answer) {
      latest = answer;
      if (adopting) {
        adopting = false;
        written = stateOf(answer);
      }
      if (kept()) return;
      if (!answer.dirty) {
        written = '';
        if (!present) return;
        present = false;
        queue = queue
          .then(() => deps.invoke('remove_recovery', { set_aside: false }))
          .catch(() => {
            present = true; // try again at the next clean answer
          });
        return;
      }
      if (stateOf(answer) === written) return;
      lastChange = now();
      if (!waiting) {
        waiting = true;
        firstChange = lastChange;
        delay(RECOVERY_PAUSE_MS, copy);
      }
    },
    adopt() {
      present = true;
      adopting = true;
    },
    discard() {
      const had = present;
      present = false;
      written = '';
      if (!had) return queue.then(() => undefined);
      const done = queue.then(
        () => deps.invoke('remove_recovery', { set_aside: true, reason: 'discarded' }),
        () => undefined,
      );
      queue = done.catch(() => undefined);
      return queue.then(() => undefined);
    },
    keep(r) {
      present = true;
      written = ''; // once released, the Editor's own work replaces it
      return write(encodeRecovery(r)).then((failure) => {
        if (failure !== null) deps.notify([failure]);
        return failure === null;
      });
    },
  };
}

/**
 * Start-up: opens the work a killed or crashed window left, if any. Answers whether a
 * document was opened. A copy the reader refuses is set aside (never deleted) and said so.
 */
export async function recoverUnsavedWork(app: App, writer: RecoveryWriter): Promise<boolean> {
  let found: unknown;
  try {
    found = await invoke('take_recovery');
  } catch {
    return false;
  }
  return openRecovered(app, writer, found);
}

/** Opens a recovery file the host handed over (`take_recovery`'s answer); answers whether it did. */
async function openRecovered(app: App, writer: RecoveryWriter, found: unknown): Promise<boolean> {
  const taken = found as { contents?: unknown; modified?: unknown; others?: unknown } | null;
  if (!taken || typeof taken.contents !== 'string') return false;
  const { engine } = app;
  try {
    const recovered = decodeRecovery(taken.contents);
    const loaded = engine.load(recovered.file);
    if (!loaded.ok) throw new Error(loaded.message);
    engine.restoreState({ dirty: true });
    app.currentPath = recovered.path;
    writer.adopt();
    app.scoreView.stop();
    const when = typeof taken.modified === 'number' ? recoveryTime(taken.modified) : 'the last session';
    app.recovered = { path: recovered.path, when };
    app.refresh([recoveredNotice(when, typeof taken.others === 'number' ? taken.others : 0)]);
    const saved = loaded.ok ? loaded.saved : null;
    if (saved && app.song) {
      if (recovered.path) await app.song.attachSavedSong(saved, recovered.path);
      else {
        const song = await app.song.loadSong(saved.path, saved);
        if (!song.ok) app.refresh([song.message]);
      }
    }
    return true;
  } catch (e) {
    let kept = '';
    try {
      const aside = await invoke('remove_recovery', { set_aside: true });
      if (typeof aside === 'string') kept = `; it was kept as ${fileNameOf(aside)}`;
    } catch {
      // It stays where it was, under this window's name, until the next start-up.
    }
    app.refresh([`Couldn't recover unsaved changes: ${errorText(e)}${kept}`]);
    return false;
  }
}

export function recoveredNotice(when: string, others: number): string {
  if (others === 0) return `Recovered unsaved changes from ${when}`;
  const more = others === 1 ? '1 more window' : `${others} more windows`;
  return `Recovered unsaved changes from ${when}; ${more} left work: Recovered documents\u2026 in the palette`;
}

/** What a gone window's recovery file is, for the list: its document's name and time. */
export function recoveryListTitle(contents: string, modified: number, now: number = Date.now()): string {
  let name = 'Untitled';
  try {
    const r = decodeRecovery(contents);
    if (r.path !== null) name = fileNameOf(r.path);
  } catch {
    name = 'Damaged copy';
  }
  return `${name} \u2014 ${recoveryTime(modified, now)}`;
}

/**
 * The palette's "Recovered documents…": every copy gone windows left, newest first; the one
 * chosen replaces the document on screen (asking first when that one is changed).
 */
async function chooseRecovered(app: App, writer: RecoveryWriter): Promise<void> {
  let list: { name: string; contents: string; modified: number }[];
  try {
    list = ((await invoke('list_recovery')) ?? []) as typeof list;
  } catch (e) {
    app.notify([`Couldn't list recovered documents: ${errorText(e)}`]);
    return;
  }
  if (list.length === 0) {
    app.notify(['No recovered documents']);
    return;
  }
  app.palette?.pick(
    list.map((r) => recoveryListTitle(r.contents, r.modified)),
    (index) =>
      void (async () => {
        if (!(await app.confirmDiscardIfDirty())) return;
        await writer.discard();
        let found: unknown;
        try {
          found = await invoke('take_recovery', { name: list[index]!.name });
        } catch (e) {
          app.notify([`Couldn't open the recovered document: ${errorText(e)}`]);
          return;
        }
        if (found === null) app.notify(['That recovered document is gone: another window took it']);
        else await openRecovered(app, writer, found);
      })(),
  );
}

/** Wires the copies into the page's answers; answers the start-up step. */
export function installRecovery(app: App): () => Promise<boolean> {
  const writer = createRecoveryWriter({
    quotedFile: () => app.engine.documentFileQuoted(),
    currentPath: () => app.currentPath,
    invoke,
    notify: (notices) => app.notify(notices),
    kept: () => app.keptWork,
    protectedChanged: (ok) => app.setWarning(UNPROTECTED_WARNING, !ok),
  });
  app.onAnswer.push((answer) => writer.noteAnswer(answer));
  app.onAnswer.push((answer) => {
    // Saved or thrown away: the work on screen is no longer the recovered one.
    if (!answer.dirty && !app.keptWork) app.recovered = null;
  });
  app.discardWork = async () => {
    app.keptWork = false;
    app.recovered = null;
    await writer.discard();
  };
  app.effects.set('recoveredDocuments', () => chooseRecovered(app, writer));
  app.keepWork = (work) => {
    app.keptWork = true;
    // Holds back closing even when the engine can no longer answer the page's refresh.
    void invoke('set_dirty', { dirty: true }).catch(() => undefined);
    return writer.keep(work);
  };
  return () => recoverUnsavedWork(app, writer);
}
