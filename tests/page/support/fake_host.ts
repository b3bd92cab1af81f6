// A stand-in for the native host, injected into the page before it loads. It keeps
// files in memory and honours the commands' argument and answer contracts; dialogs
// take answers queued by the test (or wait until the test answers them).

type Args = Record<string, unknown>;

interface Waiting {
  name: string;
  args: Args;
  resolve: (v: unknown) => void;
}

export interface FakeHostState {
  files: Record<string, string | number[]>;
  settings: string | null;
  title: string | null;
  dirty: boolean;
  capsLock: boolean | null;
  selftestKeys: string | null;
  /** The document named on the command line. */
  startupFile: string | null;
  resultsPath: string | null;
  results: string | null;
  quit: string | null;
  printed: number;
  calls: { name: string; args: Args }[];
  answers: Record<string, unknown[]>;
  failures: Record<string, string>;
  waiting: Waiting[];
  /** Commands whose calls wait until the test releases them (then run as usual). */
  hold: string[];
  /** This window's recovery file, and the one a killed window left (taken at start-up). */
  recovery: string | null;
  leftRecovery: { contents: string; modified: number } | null;
  /** Recovery files other gone windows left, newest first, after the one taken at start-up. */
  moreRecovery: { name: string; contents: string; modified: number }[];
  /** Recovery files set aside: name to contents. */
  asideRecovery: Record<string, string>;
}

const state: FakeHostState = {
  files: {},
  settings: null,
  title: null,
  dirty: false,
  capsLock: false,
  selftestKeys: null,
  startupFile: null,
  resultsPath: null,
  results: null,
  quit: null,
  printed: 0,
  calls: [],
  answers: {},
  failures: {},
  waiting: [],
  hold: [],
  recovery: null,
  leftRecovery: null,
  moreRecovery: [],
  asideRecovery: {},
};

// A test may seed the state before the page's scripts run.
const seed = (window as unknown as { __fakeHostSeed?: Partial<FakeHostState> }).__fakeHostSeed;
if (seed) Object.assign(state, seed);

/** An argument that may be left out, checked like the real host when given. */
function mayHave(name: string, args: Args, arg: string, type: 'string' | 'boolean'): unknown {
  return args[arg] === undefined ? undefined : need(name, args, arg, type);
}

function need(name: string, args: Args, arg: string, type: 'string' | 'boolean' | 'bytes'): unknown {
  const v = args[arg];
  // Worded like the real host's argument check.
  const where = `argument "${arg}" of command "${name}"`;
  if (v === undefined) throw `Missing ${where}`;
  if (type === 'bytes') {
    if (!(Array.isArray(v) && v.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)))
      throw `The ${where} must be a list of integers 0 to 255`;
  } else if (typeof v !== type) {
    throw `The ${where} must be ${type === 'string' ? 'text' : 'true or false'}`;
  }
  return v;
}

const NOT_FOUND = 'No such file or directory';
const DIALOGS = new Set(['pick_open', 'pick_save', 'pick_audio', 'confirm_discard', 'confirm_close']);

async function run(name: string, args: Args): Promise<unknown> {
  if (state.hold.includes(name)) await new Promise((resolve) => state.waiting.push({ name, args, resolve }));
  if (state.failures[name] !== undefined) throw state.failures[name];
  if (DIALOGS.has(name)) {
    // One dialog at a time, as the host has it: one asked for while another waits for its
    // answer opens nothing and answers as if cancelled.
    if (state.waiting.some((w) => DIALOGS.has(w.name)))
      return name === 'confirm_discard' ? false : name === 'confirm_close' ? 'cancel' : null;
    if (name === 'pick_save') {
      need(name, args, 'suggested', 'string');
      need(name, args, 'kind', 'string');
      need(name, args, 'extension', 'string');
      mayHave(name, args, 'title', 'string');
      mayHave(name, args, 'folder', 'string');
    }
    if (name === 'confirm_discard' || name === 'confirm_close') need(name, args, 'message', 'string');
    const queued = state.answers[name];
    if (queued && queued.length > 0) return queued.shift();
    return new Promise((resolve) => state.waiting.push({ name, args, resolve }));
  }
  switch (name) {
    case 'read_settings':
      return state.settings;
    case 'write_settings':
      state.settings = need(name, args, 'json', 'string') as string;
      return null;
    case 'read_text': {
      const f = state.files[need(name, args, 'path', 'string') as string];
      if (f === undefined) throw NOT_FOUND;
      if (typeof f !== 'string') throw 'stream did not contain valid UTF-8';
      return f;
    }
    case 'read_bytes': {
      const f = state.files[need(name, args, 'path', 'string') as string];
      if (f === undefined) throw NOT_FOUND;
      const bytes = typeof f === 'string' ? new TextEncoder().encode(f) : Uint8Array.from(f);
      return bytes.buffer;
    }
    case 'write_text':
      state.files[need(name, args, 'path', 'string') as string] = need(name, args, 'contents', 'string') as string;
      return null;
    case 'write_bytes':
      state.files[need(name, args, 'path', 'string') as string] = need(name, args, 'contents', 'bytes') as number[];
      return null;
    case 'set_dirty':
      state.dirty = need(name, args, 'dirty', 'boolean') as boolean;
      return null;
    case 'set_title':
      state.title = need(name, args, 'title', 'string') as string;
      return null;
    case 'print_page':
      mayHave(name, args, 'name', 'string');
      mayHave(name, args, 'folder', 'string');
      state.printed++;
      return null;
    case 'caps_lock_state':
      return state.capsLock;
    case 'force_quit':
      state.dirty = false;
      state.quit = 'force_quit';
      return null;
    case 'quit':
      state.quit = 'quit';
      return null;
    case 'write_recovery':
      state.recovery = need(name, args, 'contents', 'string') as string;
      return null;
    case 'remove_recovery': {
      const aside = need(name, args, 'set_aside', 'boolean') as boolean;
      const kept = state.recovery;
      state.recovery = null;
      const reason = (mayHave(name, args, 'reason', 'string') as string | undefined) ?? 'damaged';
      if (reason !== 'damaged' && reason !== 'discarded') throw 'The reason must be "damaged" or "discarded"';
      if (!aside || kept === null) return null;
      const path = `/home/u/.config/app.quillbar.Quillbar/recovery/1-${Object.keys(state.asideRecovery).length}.${reason}`;
      state.asideRecovery[path] = kept;
      return path;
    }
    case 'take_recovery': {
      const wanted = mayHave(name, args, 'name', 'string') as string | undefined;
      let left: { contents: string; modified: number } | null = state.leftRecovery;
      if (wanted !== undefined) {
        // By name only while this window keeps no copy of its own, as the host has it.
        const i = state.moreRecovery.findIndex((r) => r.name === wanted);
        if (i < 0 || state.recovery !== null) return null;
        left = state.moreRecovery.splice(i, 1)[0]!;
      } else {
        state.leftRecovery = null;
      }
      if (left === null) return null;
      state.recovery = left.contents;
      return { contents: left.contents, modified: left.modified, others: state.moreRecovery.length };
    }
    case 'list_recovery':
      return state.moreRecovery.map((r) => ({ ...r }));
    case 'selftest_keys':
      return state.selftestKeys;
    case 'startup_file':
      return state.startupFile;
    case 'save_results':
      if (state.resultsPath === null) throw 'QUILLBAR_RESULTS is not set';
      state.results = need(name, args, 'json', 'string') as string;
      return state.resultsPath;
    default:
      throw `unknown command ${name}`;
  }
}

const host = {
  state,
  /** Answers the oldest waiting dialog of that command, or lets the oldest held call run. */
  answer(name: string, value: unknown): boolean {
    const i = state.waiting.findIndex((w) => w.name === name);
    if (i < 0) return false;
    const [w] = state.waiting.splice(i, 1);
    w.resolve(value);
    return true;
  },
  /** The host's close hold-back: sends "close-requested" only while the flag is set. */
  requestClose(): boolean {
    if (!state.dirty) {
      state.quit = 'closed';
      return true;
    }
    window.dispatchEvent(new CustomEvent('close-requested', { detail: null }));
    return false;
  },
};

(window as unknown as { __fakeHost: typeof host }).__fakeHost = host;
(window as unknown as { __quillbarHost: unknown }).__quillbarHost = {
  invoke(name: string, args: Args): Promise<unknown> {
    state.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
    return run(name, args ?? {});
  },
};
