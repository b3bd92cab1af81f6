// The page's main module: builds every part in order, owns the refresh routine,
// carries out the Editor's effects, keeps the window title and the host's dirty
// flag in step, routes keys to the Editor and answers the host's close request.
import type { App, EffectHandler } from '../base/app';
import { engineFailureNotice, loadEngine, type EngineCalls } from '../base/engine';
import { errorText, invoke, invokeQuietly } from '../base/host';
import type { Effect, EngineInput, InputAnswer, KeyEvent } from '../base/records';
import { baseName, detectPlatform, discardMessage, displayName, parseSettings, windowTitle } from './doc_names';
import { dismissErrorNotices, placeNotices, showNotices, shownNotices } from './notices';
import { placeStrip, renderStatus } from './status_strip';
import { createScoreView, type ScoreView } from '../view/score_view';
import { HelpViewer } from './help';
import { Palette } from './palette';
import { installAudio } from '../view/audio/audio_wiring';
import { installLifecycle, openStartupFile, type Lifecycle } from '../files/lifecycle';
import { installRecovery } from '../files/recovery';
import { runSelfTest } from './selftest';

/** Work shorter than this passes without a busy sign. */
const BUSY_AFTER_MS = 200;

declare global {
  interface Window {
    /** Timings and state for test harnesses. */
    __quillbarPage?: {
      settled(): Promise<void>;
      settledAll(): Promise<void>;
      diagnostics(): unknown;
      keyTimings(): number[];
      renderTimes(): { ms: number; bars: number }[];
      /** Every notice shown since the page loaded, faded ones too. */
      notices(): string[];
      /** Resolves once the start has looked for left work and opened the named file. */
      started: Promise<void>;
      app: App;
    };
  }
}

function keyEventOf(e: KeyboardEvent): KeyEvent {
  return {
    code: e.code,
    shift: e.shiftKey,
    ctrl: e.ctrlKey,
    alt: e.altKey,
    meta: e.metaKey,
    capsLock: typeof e.getModifierState === 'function' ? e.getModifierState('CapsLock') : false,
    repeat: e.repeat,
  };
}

async function start(): Promise<void> {
  // Start-up marks, for the self-test's results: how the first screen's time divides.
  performance.mark('quillbar:start');
  const platform = detectPlatform(navigator.platform || navigator.userAgent);
  const scoreEl = document.getElementById('score') as HTMLElement;
  const strip = document.getElementById('status') as HTMLElement;
  const noticeList = document.getElementById('notices') as HTMLElement;
  // The settings, the Editor's module and the notation engine with its fonts load side by
  // side: one after another they kept the first screen waiting for the sum.
  const [storedSettings, engine, scoreView] = await Promise.all([
    invokeQuietly('read_settings'),
    loadEngine(),
    createScoreView(scoreEl),
  ]);
  performance.mark('quillbar:loaded');
  const settings = parseSettings(storedSettings);
  // Failures are told from here on, before the Editor starts (fresh with a new document).
  reportEngineFailures(engine, noticeList);
  engine.init(platform, settings.stringModifiers);
  const keymap = engine.keymap();
  scoreView.onProblem((text) => showNotices(noticeList, [text]));

  let lastSentDirty = false;
  const effects = new Map<string, EffectHandler>();
  const keyTimings: number[] = [];

  const app: App = {
    platform,
    engine,
    scoreView,
    keymap,
    settings,
    currentPath: null,
    untitledName: 'Untitled',
    song: null,
    palette: null,
    help: null,
    effects,
    restoreAfterReconnect: null,
    recoverUnsavedWork: null,
    recovered: null,
    discardWork: null,
    keepWork: null,
    keptWork: false,
    onAnswer: [],
    runSelfTest: null,
    refresh,
    input,
    notify: (notices) => showNotices(noticeList, notices),
    busy(text, holdKeys = false) {
      busyTexts.push(text);
      if (holdKeys) holdingKeys++;
      const timer = setTimeout(showBusy, BUSY_AFTER_MS);
      let ended = false;
      return () => {
        if (ended) return;
        ended = true;
        clearTimeout(timer);
        busyTexts.splice(busyTexts.indexOf(text), 1);
        if (busyTexts.length === 0) busyEl.hidden = true;
        else busyEl.textContent = busyTexts.at(-1)!;
        if (holdKeys && --holdingKeys === 0) {
          for (const key of heldKeys.splice(0)) input({ key });
        }
      };
    },
    async showBusyNow() {
      if (busyTexts.length === 0) return;
      showBusy();
      // Two frames: the text is laid out and painted before the page's thread is taken.
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    },
    setWarning(warning, on) {
      warnings = warnings.filter((w) => w !== warning);
      if (on) warnings.push(warning);
      if (shown) renderStatus(strip, shown.status, warnings);
    },
    confirmDiscardIfDirty,
    displayName: () => displayName(app.currentPath, app.untitledName),
    baseName: () => baseName(app.currentPath, app.untitledName),
  };

  // The answer the page last showed (its status serves the effects it started).
  let shown: InputAnswer | null = null;
  // Lasting troubles the status strip shows until they are over.
  let warnings: string[] = [];
  // Long work under way (newest last), and keys that wait for the work holding them.
  const busyTexts: string[] = [];
  let holdingKeys = 0;
  const heldKeys: KeyEvent[] = [];
  const busyEl = document.createElement('div');
  busyEl.id = 'busy';
  busyEl.hidden = true;
  busyEl.setAttribute('role', 'status');
  document.body.append(busyEl);
  function showBusy(): void {
    if (busyTexts.length === 0) return;
    busyEl.textContent = busyTexts.at(-1)!;
    busyEl.hidden = false;
  }
  // The first drawing asks for the score whatever the engine last handed out.
  let wantView = true;

  function ask(what: EngineInput): InputAnswer | null {
    const answer = engine.input(what, {
      ...(app.song ? { clock: app.song.position() } : {}),
      ...(wantView ? { view: true } : {}),
    });
    if (answer) wantView = false;
    return answer;
  }

  function refresh(notices: string[] = []): void {
    const answer = ask({});
    if (answer) show(answer, notices);
  }

  function input(what: EngineInput, notices: string[] = []): boolean {
    const answer = ask(what);
    if (!answer) return false;
    show(answer, notices);
    return true;
  }

  function show(answer: InputAnswer, notices: string[] = []): void {
    shown = answer;
    try {
      // Song player and audio bar.
      app.song?.sync(answer.audio);
      // The score with caret and selection; no view means the content is as drawn.
      scoreView.show(answer.view ?? null, answer.cursor, answer.selection, answer.status.upperOctave);
      // Strip and notices.
      renderStatus(strip, answer.status, warnings);
      showNotices(noticeList, [...notices, ...answer.notices]);
    } catch (e) {
      console.error('refresh failed', e);
    }
    // Title and dirty flag, not awaited.
    void syncWindowTitle(answer.dirty);
    // Queued effects, each started without waiting for the one before.
    for (const effect of answer.effects) void runEffect(effect);
    for (const hook of app.onAnswer) hook(answer);
  }

  async function runEffect(effect: Effect): Promise<void> {
    const handler = effects.get(effect.type);
    if (!handler) {
      console.warn(`no handler for the effect ${effect.type}`);
      return;
    }
    try {
      await handler(effect);
    } catch (e) {
      console.error(`effect ${effect.type} failed`, e);
    }
  }

  async function syncWindowTitle(answerDirty: boolean): Promise<void> {
    const dirty = answerDirty || app.keptWork;
    if (dirty !== lastSentDirty) {
      lastSentDirty = dirty;
      await invokeQuietly('set_dirty', { dirty });
    }
    await invokeQuietly('set_title', { title: windowTitle(dirty, app.displayName()) });
  }

  async function confirmDiscardIfDirty(): Promise<boolean> {
    if (!engine.dirty() && !app.keptWork) return true;
    try {
      const discard = (await invoke('confirm_discard', { message: discardMessage(app.displayName()) })) === true;
      if (discard) {
        // Kept work goes with the changes the person chose to discard.
        app.keptWork = false;
        await app.discardWork?.();
      }
      return discard;
    } catch {
      return false;
    }
  }

  // Effect rows of this module.
  effects.set('togglePlay', async (e) => {
    const status = shown?.status ?? engine.status();
    const started = await scoreView.togglePlay(Number(e.fromEntry ?? 0), status.metronome, status.countIn);
    showNotices(noticeList, [started ? 'Playing' : 'Stopped']);
  });
  effects.set('saveSettings', async (e) => {
    app.settings.stringModifiers = e.stringModifiers;
    try {
      await invoke('write_settings', { json: JSON.stringify(app.settings, null, 2) });
    } catch (err) {
      showNotices(noticeList, [`Couldn't save settings: ${errorText(err)}`]);
    }
  });
  effects.set('palette', () => app.palette?.open());
  effects.set('help', () => app.help?.open());

  // The strip travels with the caret inside the score area.
  scoreEl.append(strip);
  scoreView.onCursorMoved((rect) => {
    placeStrip(strip, scoreEl, rect);
    placeNotices(scoreEl, rect);
  });

  // Palette and help viewer (the viewer's own close-key handler goes in ahead of ours).
  app.palette = new Palette({
    keymap,
    search: (query) => engine.searchCommands(query),
    run: (id, args) => {
      input({ command: { id, args } });
    },
    onClose: () => refresh(),
  });
  app.help = new HelpViewer({ keymap, onClose: () => refresh() });
  // File routines and the song side plug in here.
  const { life } = await installParts(app, scoreView);

  // Closing a changed document asks first, offering to save it.
  window.addEventListener('close-requested', () => {
    void life.closeWindow();
  });

  // Keys on the window, ahead of every element.
  const panelOpen = (): boolean => !!(app.palette?.isOpen() || app.help?.isOpen());
  window.addEventListener(
    'keydown',
    (e) => {
      if (panelOpen()) return;
      scoreView.endPrint();
      const t0 = performance.now();
      const event = keyEventOf(e);
      // A key the person acts with clears the failures they have seen (not a lone modifier).
      if (!e.repeat && !['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'].includes(e.key))
        dismissErrorNotices(noticeList);
      if (holdingKeys > 0 && engine.claims(event)) {
        heldKeys.push(event);
        e.preventDefault();
        e.stopPropagation();
        return;
      }
      if (!input({ key: event })) return;
      e.preventDefault();
      e.stopPropagation();
      void scoreView.settled().then(() => {
        keyTimings.push(performance.now() - t0);
        if (keyTimings.length > 500) keyTimings.shift();
      });
    },
    { capture: true },
  );
  window.addEventListener(
    'keyup',
    (e) => {
      if (panelOpen()) return;
      if (engine.claims(keyEventOf(e))) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    { capture: true },
  );
  window.addEventListener('focus', () => {
    void (async () => {
      const on = await invokeQuietly('caps_lock_state');
      if (typeof on !== 'boolean' || app.palette?.isOpen()) return;
      input({ capsLock: on });
    })();
  });

  let startDone = (): void => undefined;
  const started = new Promise<void>((resolve) => (startDone = resolve));
  window.__quillbarPage = {
    started,
    settled: () => scoreView.settled(),
    settledAll: () => scoreView.settledAll(),
    diagnostics: () => scoreView.diagnostics(),
    keyTimings: () => keyTimings.slice(),
    renderTimes: () => scoreView.renderTimes(),
    notices: shownNotices,
    app,
  };

  // First drawing and title.
  refresh();
  void scoreView.settled().then(() => performance.mark('quillbar:first-drawn'));
  // Reconnect restore, then the scripted self-test.
  let restored = false;
  if (app.restoreAfterReconnect) {
    try {
      restored = await app.restoreAfterReconnect();
    } catch (e) {
      console.error('reconnect restore failed', e);
    }
  }
  // A fresh start (not a reconnect) opens what a killed window left and the named file.
  try {
    if (!restored) await openStartingDocument(app, life);
  } finally {
    startDone();
  }
  const script = await invokeQuietly('selftest_keys');
  if (typeof script === 'string' && script !== '' && app.runSelfTest) await app.runSelfTest(script, restored);
}

/**
 * A failing engine call answers a value that keeps the work safe (see engine.ts); the
 * person is told once per burst, since one failed key may fail several calls.
 */
function reportEngineFailures(engine: EngineCalls, noticeList: HTMLElement): void {
  let told = false;
  engine.onFailure((message) => {
    if (told) return;
    told = true;
    setTimeout(() => {
      told = false;
    }, 0);
    showNotices(noticeList, [engineFailureNotice(message)]);
  });
}

/**
 * The document a fresh start opens instead of the empty one: the work a killed or crashed
 * window left, then the document named on the command line (which asks before replacing
 * recovered work).
 */
async function openStartingDocument(app: App, life: Lifecycle): Promise<void> {
  try {
    await app.recoverUnsavedWork?.();
  } catch (e) {
    console.error('recovery failed', e);
  }
  await openStartupFile(app, life);
}

/** Parts built beside this module register their effects and hooks here. */
async function installParts(app: App, scoreView: ScoreView): Promise<{ life: Lifecycle }> {
  const audio = installAudio(app);
  const life = installLifecycle(app, audio.songs, (bytes, tuningFor) => scoreView.importScore(bytes, tuningFor));
  app.recoverUnsavedWork = installRecovery(app);
  app.runSelfTest = (script, restored) =>
    runSelfTest(
      {
        app,
        loadSong: (path) => audio.songs.loadSong(path, null),
        player: () => ({ playing: audio.player.playing(), position: audio.player.position() }),
        openPath: (path) => life.openPath(path),
      },
      script,
      restored,
    );
  return { life };
}

void start().catch((e) => {
  console.error('start-up failed', e);
  const list = document.getElementById('notices');
  if (list) showNotices(list, [`Couldn't start: ${errorText(e)}`]);
});
