// The host commands in a browser: the same names, arguments, answers and error texts as
// the window's, installed as `window.__quillbarHost` before the page's module runs.
// Files go through the File System Access API (or a file input and downloads where it is
// missing), settings through local storage, recovery copies through IndexedDB, the
// self-test through the address and the console.
import { keep } from './file_names';
import { readFileBytes, readFileText, writeFile } from './files';
import { pickAudio, pickOpen, pickSave } from './pickers';
import { confirmClose, confirmDiscard, installDialogKeys } from './questions';
import { listRecovery, removeRecovery, tabId, takeRecovery, writeRecovery } from './recovery_store';

type Args = Record<string, unknown>;
type ArgType = 'text' | 'boolean' | 'bytes';
/** An argument's name and type; `true` third: it may be left out, and is checked when given. */
type ArgSpec = [string, ArgType] | [string, ArgType, true];

/** The settings file's name is the key its text is kept under. */
export const SETTINGS_KEY = 'settings.json';
const RECONNECT_KEY = 'quillbar-reconnect';

interface HostState {
  dirty: boolean;
  capsLock: boolean | null;
  startFile: Promise<string | null>;
  /** A file, question or print dialog is showing. */
  dialogOpen: boolean;
}

const state: HostState = { dirty: false, capsLock: null, startFile: Promise.resolve(null), dialogOpen: false };

const text = (a: Args, name: string): string => a[name] as string;
/** An optional text argument, "" when left out. */
const optionalText = (a: Args, name: string): string => (a[name] as string | undefined) ?? '';

const commands: Record<string, { args: ArgSpec[]; run: (a: Args) => unknown }> = {
  read_settings: {
    args: [],
    run: () => {
      try {
        return localStorage.getItem(SETTINGS_KEY);
      } catch {
        return null;
      }
    },
  },
  write_settings: {
    args: [['json', 'text']],
    run: (a) => {
      try {
        localStorage.setItem(SETTINGS_KEY, text(a, 'json'));
      } catch (e) {
        throw e instanceof DOMException && e.name === 'QuotaExceededError' ? 'No space left on device' : String(e);
      }
      return null;
    },
  },
  read_text: { args: [['path', 'text']], run: (a) => readFileText(text(a, 'path')) },
  read_bytes: {
    args: [['path', 'text']],
    run: async (a) => {
      const bytes = await readFileBytes(text(a, 'path'));
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    },
  },
  write_text: {
    args: [
      ['path', 'text'],
      ['contents', 'text'],
    ],
    run: (a) => writeFile(text(a, 'path'), new Blob([text(a, 'contents')])).then(() => null),
  },
  write_bytes: {
    args: [
      ['path', 'text'],
      ['contents', 'bytes'],
    ],
    run: (a) => writeFile(text(a, 'path'), new Blob([Uint8Array.from(a.contents as number[])])).then(() => null),
  },
  pick_open: { args: [], run: () => pickOpen() },
  pick_save: {
    args: [
      ['suggested', 'text'],
      ['kind', 'text'],
      ['extension', 'text'],
      ['title', 'text', true],
      ['folder', 'text', true],
    ],
    run: (a) => pickSave(text(a, 'suggested'), text(a, 'kind'), text(a, 'extension'), optionalText(a, 'folder')),
  },
  pick_audio: { args: [], run: () => pickAudio() },
  confirm_discard: {
    args: [
      ['message', 'text'],
      ['keep', 'text', true],
      ['discard', 'text', true],
    ],
    run: (a) => confirmDiscard(text(a, 'message'), optionalText(a, 'keep'), optionalText(a, 'discard')),
  },
  confirm_close: { args: [['message', 'text']], run: (a) => confirmClose(text(a, 'message')) },
  set_dirty: {
    args: [['dirty', 'boolean']],
    run: (a) => {
      state.dirty = a.dirty as boolean;
      return null;
    },
  },
  set_title: {
    args: [['title', 'text']],
    run: (a) => {
      document.title = text(a, 'title');
      return null;
    },
  },
  print_page: {
    args: [
      ['name', 'text', true],
      ['folder', 'text', true],
    ],
    run: (a) => {
      // Answered once handed on: print() holds the page until its dialog closes, and the
      // dialog counts as open until then. The browser names a printed file and its PDF
      // title after the page's title, so that is the document's name meanwhile; the folder
      // is the browser's to choose.
      state.dialogOpen = true;
      setTimeout(() => {
        const title = document.title;
        const name = optionalText(a, 'name');
        if (name) document.title = name;
        try {
          window.print();
        } finally {
          document.title = title;
          state.dialogOpen = false;
        }
      }, 0);
      return null;
    },
  },
  caps_lock_state: { args: [], run: () => state.capsLock },
  force_quit: {
    args: [],
    run: async () => {
      state.dirty = false;
      // An orderly end leaves no work to recover, as when the window closes.
      await removeRecovery(false).catch(() => undefined);
      endPage();
      return null;
    },
  },
  quit: {
    args: [],
    run: () => {
      endPage();
      return null;
    },
  },
  write_recovery: {
    args: [['contents', 'text']],
    run: (a) => writeRecovery(text(a, 'contents')).then(() => null, rethrowText),
  },
  remove_recovery: {
    args: [
      ['set_aside', 'boolean'],
      ['reason', 'text', true],
    ],
    run: (a) => {
      const reason = optionalText(a, 'reason');
      if (reason && reason !== 'damaged' && reason !== 'discarded') throw 'The reason must be "damaged" or "discarded"';
      return removeRecovery(a.set_aside as boolean, reason || 'damaged').catch(rethrowText);
    },
  },
  take_recovery: {
    args: [['name', 'text', true]],
    run: (a) => takeRecovery(optionalText(a, 'name')).catch(() => null),
  },
  list_recovery: { args: [], run: () => listRecovery().catch(() => []) },
  selftest_keys: { args: [], run: () => selftestScript(location.search) },
  save_results: {
    args: [['json', 'text']],
    run: (a) => {
      const json = text(a, 'json');
      (window as unknown as { quillbarSelfTestResults: unknown }).quillbarSelfTestResults = JSON.parse(json);
      console.log(`quillbar-selftest: ${json}`);
      return 'window.quillbarSelfTestResults';
    },
  },
  startup_file: { args: [], run: () => state.startFile },
};

function rethrowText(e: unknown): never {
  throw typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

/**
 * The key script of "?selftest=…", taken raw: form decoding would turn the "+" of
 * "Shift+3" into a space (spaces are written %20).
 */
export function selftestScript(search: string): string | null {
  for (const part of search.replace(/^\?/, '').split('&')) {
    const eq = part.indexOf('=');
    if (eq < 0 || part.slice(0, eq) !== 'selftest') continue;
    try {
      return decodeURIComponent(part.slice(eq + 1));
    } catch {
      return null;
    }
  }
  return null;
}

const isByteList = (v: unknown): boolean =>
  Array.isArray(v) && v.every((b) => Number.isInteger(b) && (b as number) >= 0 && (b as number) <= 255);

/** The argument problem of a call, worded as the window's bridge words it, or "". */
export function checkCall(name: string, args: unknown): string {
  const c = Object.hasOwn(commands, name) ? commands[name] : undefined;
  if (!c) return `Unknown command "${name}"`;
  if (args !== null && (typeof args !== 'object' || Array.isArray(args)))
    return `Command "${name}" takes a record of named arguments`;
  for (const [arg, type, optional] of c.args) {
    const where = `argument "${arg}" of command "${name}"`;
    const v = (args as Args | null)?.[arg];
    if (v === undefined) {
      if (optional) continue;
      return `Missing ${where}`;
    }
    if (type === 'text' && typeof v !== 'string') return `The ${where} must be text`;
    if (type === 'boolean' && typeof v !== 'boolean') return `The ${where} must be true or false`;
    if (type === 'bytes' && !isByteList(v)) return `The ${where} must be a list of integers 0 to 255`;
  }
  return '';
}

/** Byte buffers in the arguments become lists, as the window's bridge sends them. */
function sendable(args: unknown): unknown {
  if (args === undefined || args === null) return {};
  if (typeof args !== 'object' || Array.isArray(args)) return args;
  const out: Args = {};
  for (const [k, v] of Object.entries(args as Args))
    out[k] =
      v instanceof ArrayBuffer
        ? Array.from(new Uint8Array(v))
        : ArrayBuffer.isView(v)
          ? Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))
          : v;
  return out;
}

/** What a command that opens a dialog answers when the dialog is cancelled; undefined for the others. */
function cancelledAnswer(name: string): unknown {
  if (['pick_open', 'pick_save', 'pick_audio', 'print_page'].includes(name)) return null;
  if (name === 'confirm_discard') return false;
  if (name === 'confirm_close') return 'cancel';
  return undefined;
}

export async function invoke(name: string, rawArgs: unknown): Promise<unknown> {
  const args = sendable(rawArgs);
  const problem = checkCall(String(name), args);
  if (problem) throw problem;
  // One dialog at a time: one asked for while another is open (two Save keys queued behind
  // a long drawing) opens nothing and answers as if cancelled.
  const cancelled = cancelledAnswer(name);
  const opensDialog = cancelled !== undefined && name !== 'print_page';
  if (cancelled !== undefined) {
    if (state.dialogOpen) return cancelled;
    if (opensDialog) state.dialogOpen = true;
  }
  try {
    const answer = await commands[name].run(args as Args);
    return answer === undefined ? null : answer;
  } catch (e) {
    throw rethrowText(e);
  } finally {
    if (opensDialog) state.dialogOpen = false;
  }
}

/** After quit: the page says it is done, and closes the tab or app window where the browser lets it. */
function endPage(): void {
  const note = document.createElement('div');
  note.className = 'web-ended';
  note.textContent = 'Quillbar has quit. Reload the page to start again.';
  document.body.append(note);
  setTimeout(() => window.close(), 0);
}

interface LaunchParams {
  files?: FileSystemFileHandle[];
}

/** Installs the bridge and the window's hold-backs; runs before the page's module. */
export function installBrowserHost(): void {
  if (window.__quillbarHost) return; // a test's host already stands in
  Object.defineProperty(window, '__quillbarHost', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  installDialogKeys();
  // Caps Lock as the last real key press reported it (synthetic presses say nothing of the keyboard).
  const noteCaps = (e: KeyboardEvent): void => {
    if (e.isTrusted && typeof e.getModifierState === 'function') state.capsLock = e.getModifierState('CapsLock');
  };
  window.addEventListener('keydown', noteCaps, { capture: true });
  window.addEventListener('keyup', noteCaps, { capture: true });
  // Closing or reloading with unsaved changes asks first; a reconnect's reload carries the work over.
  window.addEventListener('beforeunload', (e) => {
    let reconnecting = false;
    try {
      reconnecting = sessionStorage.getItem(RECONNECT_KEY) !== null;
    } catch {
      // no session storage: nothing carried over
    }
    if (!state.dirty || reconnecting) return;
    e.preventDefault();
    e.returnValue = '';
  });
  // The installed app opened with a file: the page asks for it at start-up.
  const queue = (window as unknown as { launchQueue?: { setConsumer(f: (p: LaunchParams) => void): void } })
    .launchQueue;
  if (queue) {
    state.startFile = new Promise((resolve) => {
      queue.setConsumer((params) => {
        const handle = params.files?.find((f) => f.kind === 'file');
        resolve(handle ? keep({ kind: 'handle', handle }) : null);
      });
      // An ordinary visit brings no launch: the page must not wait for one.
      addEventListener('load', () => setTimeout(() => resolve(null), 0), { once: true });
    });
  }
  // Claimed at once, so that another tab starting now sees this one as open.
  void tabId();
}
