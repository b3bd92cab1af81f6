// The scripted self-test: plays a key script through the window's own key handling,
// then writes a snapshot of the program's state through the host and quits.
import type { App } from '../base/app';
import { errorText, invoke } from '../base/host';
import type { KeyEvent } from '../base/records';
import { shownNotices } from './notices';
import { RECONNECT_KEY } from '../view/audio/watchdog';

export interface SelfTestDeps {
  app: App;
  /** Loads a song like the palette's Load audio, without saved settings. */
  loadSong(path: string): Promise<{ ok: true } | { ok: false; message: string }>;
  /** The song player's state for the results. */
  player(): { playing: boolean; position: number };
  /** Opens a file as Open does once a path is picked. */
  openPath(path: string): Promise<void>;
}

const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));

// WebKit's timers may fire a fraction of a millisecond before performance.now() reaches
// the time asked for; a timed wait must never come out short.
async function sleepUntil(at: number): Promise<void> {
  while (performance.now() < at) await sleep(Math.max(1, at - performance.now()));
}

function sendKey(e: KeyEvent): void {
  window.dispatchEvent(
    new KeyboardEvent('keydown', {
      code: e.code,
      shiftKey: e.shift,
      ctrlKey: e.ctrl,
      altKey: e.alt,
      metaKey: e.meta,
      cancelable: true,
      bubbles: true,
      repeat: false,
    }),
  );
}

class ScriptStopped extends Error {}

export async function runSelfTest(deps: SelfTestDeps, script: string, restored: boolean): Promise<void> {
  const { app } = deps;
  const { engine, scoreView } = app;
  const tokens = restored
    ? []
    : script
        .trim()
        .split(/\s+/)
        .filter((t) => t !== '');
  // "@mark" starts a timed stretch: the results say how long after it, and after the
  // stretch's last key, the score settled (a burst of keys is timed so), and list the
  // drawings' times.
  let markAt: number | null = null;
  // "@open:PATH" opens a file and times it to the first screen drawn, with the phases the
  // opening marks on the way (performance measures named "open …").
  const opens: { file: string; ms: number; phases: Record<string, number> }[] = [];
  let lastKeyAt = 0;
  let afterKey = false;

  async function play(token: string): Promise<void> {
    const waitFrom = afterKey ? lastKeyAt : performance.now();
    afterKey = false;
    if (token === '@mark') {
      markAt = performance.now();
    } else if (token.startsWith('@wait:')) {
      // A wait right after a key counts from when that key was sent, as keys typed on a
      // keyboard come on time however long the page took over the one before.
      const ms = Number(token.slice(6));
      await sleepUntil(waitFrom + (Number.isFinite(ms) ? ms : 0));
    } else if (token.startsWith('@section:')) {
      const args: Record<string, string> = {};
      for (const a of engine.commands().find((c) => c.id === 'section')?.args ?? []) args[a.name] = '';
      args.label = token.slice(9).replace(/_/g, ' ');
      app.input({ command: { id: 'section', args } });
    } else if (token.startsWith('@open:')) {
      performance.clearMeasures();
      const t0 = performance.now();
      await deps.openPath(token.slice(6));
      await scoreView.settled();
      const phases: Record<string, number> = {};
      for (const m of performance.getEntriesByType('measure'))
        if (m.name.startsWith('open ')) phases[m.name.slice(5)] = Math.round(m.duration);
      opens.push({ file: token.slice(6), ms: Math.round(performance.now() - t0), phases });
    } else if (token.startsWith('@cmd:')) {
      app.input({ command: { id: token.slice(5), args: {} } });
    } else if (token.startsWith('@audio:')) {
      const result = await deps.loadSong(token.slice(7));
      if (!result.ok) app.refresh([result.message]);
    } else {
      const parsed = engine.parseKeyScript(token);
      if (!parsed.ok) {
        console.error(`self-test stopped: ${parsed.message}`);
        throw new ScriptStopped(parsed.message);
      }
      lastKeyAt = performance.now();
      afterKey = true;
      for (const event of parsed.events) sendKey({ ...event, capsLock: false, repeat: false });
    }
  }

  try {
    for (const token of tokens.slice(0, -1)) await play(token);
    await scoreView.settled();
    const t0 = performance.now();
    // With the drawings' own times: a score opened at start-up is timed by its first screen.
    const marked =
      markAt === null
        ? null
        : {
            fromMarkMs: Math.round(t0 - markAt),
            fromLastKeyMs: Math.round(t0 - lastKeyAt),
            draws: scoreView.renderTimes(),
          };
    if (tokens.length > 0) {
      await play(tokens[tokens.length - 1]);
      await scoreView.settled();
    }
    const lastKeyMs = Math.round(performance.now() - t0);
    // The results describe the whole drawing, runs out of view included.
    await scoreView.settledAll();
    await sleep(500);
    // A snapshot waiting means "Reconnect audio" is reloading the page: the reloaded page
    // writes the results (writing them here and quitting would cut the reload short).
    if (sessionStorage.getItem(RECONNECT_KEY) !== null) return;
    const results = {
      ...(await collect(deps, script, lastKeyMs)),
      ...(marked ? { marked } : {}),
      ...(opens.length ? { opens } : {}),
    };
    await invoke('save_results', { json: JSON.stringify(results) });
  } catch (e) {
    if (!(e instanceof ScriptStopped)) console.error(`self-test stopped: ${errorText(e)}`);
    return;
  }
  await invoke('quit').catch(() => undefined);
}

/** When the page's start-up steps ended, in ms from the page's own start. */
function startTimes(): Record<string, number> {
  // The page's start on the wall clock, to set beside the program's own start.
  const out: Record<string, number> = { timeOrigin: Math.round(performance.timeOrigin) };
  const nav = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming | undefined;
  if (nav) out.domContentLoaded = Math.round(nav.domContentLoadedEventEnd);
  for (const m of performance.getEntriesByType('mark'))
    if (m.name.startsWith('quillbar:')) out[m.name.slice('quillbar:'.length)] = Math.round(m.startTime);
  return out;
}

async function collect(deps: SelfTestDeps, script: string, lastKeyMs: number): Promise<Record<string, unknown>> {
  const { app } = deps;
  const { engine, scoreView } = app;
  const input = engine.scoreView();
  let gpBytes: number | string;
  try {
    gpBytes = (await scoreView.exportGp(input, 'selftest')).length;
  } catch (e) {
    gpBytes = errorText(e);
  }
  const bar = document.getElementById('audiobar') as HTMLElement;
  const caret = document.querySelector<HTMLElement>('#score .caret');
  const player = deps.player();
  return {
    keys: script,
    view: scoreView.diagnostics(),
    lastKeyMs,
    entries: input.beats.length,
    tex: input.tex,
    cursor: engine.cursor(),
    status: engine.status(),
    statusText: document.getElementById('status')?.textContent ?? '',
    notices: shownNotices(),
    start: startTimes(),
    overlays: [...document.querySelectorAll<HTMLElement>('.palette-backdrop, .help-backdrop')].map(
      (el) => `${el.className}:${getComputedStyle(el).display}`,
    ),
    gpBytes,
    audio: {
      state: engine.audio(),
      playing: engine.audioPlaying(),
      playerPlaying: player.playing,
      position: player.position,
      bar: (bar.textContent ?? '').replace(/\s+/g, ' ').trim(),
      barHidden: bar.hidden,
    },
    caret: {
      hidden: caret ? caret.hidden : true,
      left: caret?.style.left ?? '',
      top: caret?.style.top ?? '',
      height: caret?.style.height ?? '',
    },
    styles: [...document.querySelectorAll('style')].map((s) => s.textContent ?? ''),
    page: document.getElementById('score')?.innerHTML ?? '',
  };
}
