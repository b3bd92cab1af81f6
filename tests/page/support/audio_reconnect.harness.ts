// Browser entry for the reconnect test: the song side wired by installAudio into a
// stand-in of the main module, with a small stand-in Editor that keeps just what the
// reconnect carries. The test calls audioPage.start() after each (re)load, when it has
// arranged the fake host's files.
import type { App } from '../../../base/app';
import type { EngineCalls } from '../../../base/engine';
import { fileNameOf } from '../../../base/paths';
import { EMPTY_STATUS, type AudioState, type SavedAudio } from '../../../base/records';
import { installAudio, type AudioSide } from '../../../view/audio/audio_wiring';
import { formatTime } from '../../../view/audio/format';

const editor = {
  entries: 0,
  cursor: 0,
  duration: 4,
  metronome: false,
  countIn: false,
  triplet: false,
  tuplet: null as number | null,
  dirty: false,
  undo: 0,
  audio: null as AudioState | null,
  calls: [] as string[],
};

const engine = {
  // The song's heard notes: this fake keeps no record of them.
  songNotes: () => {},
  status: () => ({ ...EMPTY_STATUS, ...editor }),
  documentFile: () =>
    JSON.stringify({
      format: 'quillbar',
      entries: editor.entries,
      audio: editor.audio && {
        path: editor.audio.path,
        loopStart: editor.audio.loopStart,
        loopEnd: editor.audio.loopEnd,
        speed: editor.audio.speed,
      },
    }),
  dirty: () => editor.dirty,
  cursor: () => editor.cursor,
  load(text: string) {
    editor.calls.push('load');
    const f = JSON.parse(text) as { format: string; entries: number; audio: SavedAudio | null };
    if (f.format !== 'quillbar') return { ok: false as const, message: "This isn't a Quillbar file" };
    Object.assign(editor, { entries: f.entries, cursor: f.entries, dirty: false, undo: 0, audio: null });
    return f.audio ? { ok: true as const, saved: f.audio } : { ok: true as const };
  },
  restoreState(args: object) {
    editor.calls.push('restoreState');
    Object.assign(editor, args);
  },
  audio: () => editor.audio,
  audioLoaded(path: string, duration: number, saved: SavedAudio | null) {
    editor.audio = {
      path,
      duration,
      loopStart: saved?.loopStart ?? null,
      loopEnd: saved?.loopEnd ?? null,
      speed: saved?.speed ?? 100,
    };
    if (!saved) editor.dirty = true;
    return [`Loaded ${fileNameOf(path)} (${formatTime(duration)})`];
  },
  audioEnded: () => {},
};

const notices: string[] = [];
let side: AudioSide | null = null;

const app = {
  engine: engine as unknown as EngineCalls,
  scoreView: { stop: () => editor.calls.push('scoreStop') },
  currentPath: null as string | null,
  song: null as App['song'],
  effects: new Map(),
  restoreAfterReconnect: null as App['restoreAfterReconnect'],
  refresh(list: string[] = []) {
    app.song?.sync(engine.audio());
    notices.push(...list);
  },
  // The song side's inputs, each one call and one refresh as in the main module.
  input(what: { audioLoaded?: { path: string; duration: number; saved: SavedAudio | null }; audioEnded?: true }) {
    if (what.audioLoaded) {
      const { path, duration, saved } = what.audioLoaded;
      app.refresh(engine.audioLoaded(path, duration, saved));
    } else {
      if (what.audioEnded) engine.audioEnded();
      app.refresh();
    }
    return true;
  },
};

Object.assign(window, {
  audioPage: {
    editor,
    notices,
    app,
    side: () => side,
    async start(): Promise<boolean> {
      side = installAudio(app as unknown as App);
      app.refresh();
      return app.restoreAfterReconnect!();
    },
    reconnect: () => app.effects.get('reconnectAudio')!({ type: 'reconnectAudio' }),
    bar: () => document.getElementById('audiobar')!.textContent,
  },
});
