// The song player's rules with a fake media element and a hand-moved clock, and the
// pure pieces: time text, loop wrap, media types, watchdog timing, the song routines'
// messages and the reconnect snapshot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createAudioPlayer,
  DURATION_GRACE_MS,
  DURATION_POLL_MS,
  loopWrapTarget,
  mediaTypeOf,
  TICK_MS,
} from '../../view/audio/audio_player';
import { fileNameOf } from '../../base/paths';
import { EMPTY_STATUS, modesOf, type AudioState, type SavedAudio } from '../../base/records';
import { formatTime } from '../../view/audio/format';
import {
  decodeSnapshot,
  RECONNECT_KEY,
  reloadForReconnect,
  restoreAfterReconnect,
  startWatchdog,
  type ReconnectDeps,
  type ReconnectEngine,
} from '../../view/audio/watchdog';
import { besideDocument, createSongLoader, type SongDeps } from '../../view/audio/song_loader';
import { FakePlatform, settle, type FakeMedia } from './audio_fakes';

const song = (over: Partial<AudioState> = {}): AudioState => ({
  path: '/m/song.wav',
  duration: 30,
  loopStart: null,
  loopEnd: null,
  speed: 100,
  ...over,
});

async function loaded(duration = 30, state: AudioState | null = song({ duration })) {
  const platform = new FakePlatform();
  const player = createAudioPlayer(platform);
  const ticks: number[] = [];
  player.onTick(() => ticks.push(player.position()));
  player.sync(state);
  const pending = player.load(new Uint8Array([1, 2, 3]), '/m/song.wav');
  platform.last.meta(duration);
  const result = await pending;
  assert.deepEqual(result, { ok: true, duration });
  return { platform, player, ticks, media: platform.last };
}

test('formatTime cuts to the tenth', () => {
  const cases: [number, string][] = [
    [0, '0:00.0'],
    [0.3, '0:00.3'],
    [9.99, '0:09.9'],
    [65.27, '1:05.2'],
    [599.95, '9:59.9'],
    [600, '10:00.0'],
    [-3, '0:00.0'],
    [Number.NaN, '0:00.0'],
  ];
  for (const [s, text] of cases) assert.equal(formatTime(s), text, `${s}`);
});

test('file names and media types by extension', () => {
  assert.equal(fileNameOf('C:\\music\\a b.mp3'), 'a b.mp3');
  assert.equal(fileNameOf('/x/y/z.flac'), 'z.flac');
  assert.equal(fileNameOf('plain'), 'plain');
  const types: [string, string][] = [
    ['/a/b.MP3', 'audio/mpeg'],
    ['b.m4a', 'audio/mp4'],
    ['b.mp4', 'audio/mp4'],
    ['b.aac', 'audio/aac'],
    ['b.wav', 'audio/wav'],
    ['b.aif', 'audio/aiff'],
    ['b.aiff', 'audio/aiff'],
    ['b.flac', 'audio/flac'],
    ['b.caf', 'audio/x-caf'],
    ['b.ogg', ''],
    ['/dir.mp3/noext', ''],
  ];
  for (const [path, type] of types) assert.equal(mediaTypeOf(path), type, path);
  assert.equal(besideDocument('/old/place/song.mp3', '/docs/riff.quillbar'), '/docs/song.mp3');
  assert.equal(besideDocument('D:\\x\\song.mp3', 'C:\\docs\\riff.quillbar'), 'C:\\docs\\song.mp3');
});

test('loop wrap rule', () => {
  const loop = { loopStart: 10, loopEnd: 12 };
  const cases: [typeof loop | { loopStart: number | null; loopEnd: number | null }, number, number, number | null][] = [
    [loop, 11.99, 12, 10], // reached the end from inside
    [loop, 11.5, 12.3, 10], // passed it within a tick
    [loop, 10, 10.01, null], // inside, playing on
    [loop, 9.99, 10.01, null], // running into the loop
    [loop, 12, 12.5, null], // was already past the end (a seek there)
    [loop, 13, 13.01, null],
    [{ loopStart: 10, loopEnd: null }, 11, 13, null], // one end only: no loop
    [{ loopStart: null, loopEnd: 12 }, 11, 13, null],
  ];
  for (const [state, last, now, to] of cases) assert.equal(loopWrapTarget(state, last, now), to, `${last}→${now}`);
});

test('load: the element reads an in-memory source, its metadata first, and keeps the pitch', async () => {
  const { platform, player, media } = await loaded(30, song({ speed: 70 }));
  assert.equal(media.preload, 'metadata');
  assert.equal(media.preservesPitch, true);
  assert.equal(media.src, 'blob:1');
  assert.equal(platform.blobs.get('blob:1')!.type, 'audio/wav');
  assert.equal(media.playbackRate, 0.7);
  assert.equal(player.position(), 0);
  assert.equal(player.playing(), false);
});

test('a failed load keeps the song that was loaded, exactly as it was', async () => {
  const noDuration =
    (d: number) =>
    async (m: FakeMedia, p: FakePlatform): Promise<void> => {
      m.meta(d);
      await settle();
      for (let t = 0; t < DURATION_GRACE_MS; t += DURATION_POLL_MS) p.tick();
    };
  const failures: [string, (m: FakeMedia, p: FakePlatform) => Promise<void> | void][] = [
    ["its format can't be played", (m) => m.fire('error')],
    ['it has no audio that can be played', noDuration(Number.POSITIVE_INFINITY)],
    ['it has no audio that can be played', noDuration(0)],
  ];
  for (const [reason, fail] of failures) {
    const { platform, player, media } = await loaded();
    player.play(7);
    const pending = player.load(new Uint8Array([9]), '/m/other.xyz');
    const newcomer = platform.last;
    assert.equal([...platform.blobs.values()].pop()!.type, '', 'an unknown extension lets the platform guess');
    await fail(newcomer, platform);
    assert.deepEqual(await pending, { ok: false, reason });
    assert.equal(newcomer.src, '', 'the failed element lets go of its source');
    assert.deepEqual([...platform.live], ['blob:1'], "only the old song's source is kept");
    assert.equal(player.playing(), true);
    assert.equal(player.position(), 7);
    assert.equal(media.src, 'blob:1');
    assert.equal(platform.timers.size, 1, "the old song's ticker still runs");
  }
});

test('a duration the platform fills in after the metadata is waited for', async () => {
  const { platform, player } = await loaded();
  const pending = player.load(new Uint8Array([9]), '/m/short.mp3');
  const late = platform.last;
  late.meta(0);
  await settle();
  platform.tick();
  platform.tick();
  late.duration = 2.088;
  platform.tick();
  assert.deepEqual(await pending, { ok: true, duration: 2.088 });
  assert.equal(platform.timers.size, 0);
});

test('unload lets go of the data and makes the other operations inert', async () => {
  const { platform, player, media, ticks } = await loaded();
  player.play(3);
  player.unload();
  assert.equal(platform.live.size, 0);
  assert.equal(media.src, '');
  assert.equal(media.paused, true);
  assert.equal(platform.timers.size, 0);
  ticks.length = 0;
  player.play(1);
  player.seek(2);
  player.pause();
  player.rebuild();
  assert.equal(player.position(), 0);
  assert.equal(player.playing(), false);
  assert.deepEqual(ticks, []);
  assert.equal(platform.media.length, 1);
});

test('play, seek and pause drive the element; the ticker wraps the loop', async () => {
  const state = song({ loopStart: 10, loopEnd: 12 });
  const { platform, player, media, ticks } = await loaded(30, state);
  player.play(11);
  assert.equal(media.currentTime, 11);
  assert.equal(player.playing(), true);
  assert.deepEqual(
    [...platform.timers.values()].map((t) => t.ms),
    [TICK_MS],
  );

  const at = (t: number): void => {
    media.currentTime = t;
    platform.tick();
  };
  at(11.5);
  at(12.004);
  assert.equal(media.currentTime, 10, 'wraps from the loop end to its start');
  at(11.99);
  at(12.01);
  assert.equal(media.currentTime, 10, 'over and over');

  player.seek(5); // before the loop: runs into it and wraps at its end
  assert.equal(media.currentTime, 5);
  at(9.995);
  at(10.5);
  at(12.001);
  assert.equal(media.currentTime, 10);

  player.seek(13); // past the loop end: plays on
  at(13.5);
  at(20);
  assert.equal(media.currentTime, 20);

  const before = ticks.length;
  player.pause();
  assert.equal(player.playing(), false);
  assert.equal(platform.timers.size, 0);
  assert.equal(ticks.length, before + 1, 'pause reports one tick');
  player.seek(4);
  assert.equal(ticks.length, before + 2, 'seek reports one tick');
  assert.equal(player.playing(), false, 'seeking does not start playback');
});

test('a speed change while playing applies at once', async () => {
  const { player, media } = await loaded();
  player.play(0);
  player.sync(song({ speed: 60 }));
  assert.equal(media.playbackRate, 0.6);
  assert.equal(media.defaultPlaybackRate, 0.6);
  assert.equal(media.preservesPitch, true);
});

test('the end of the song stops the ticker and reports it; a loop reaching the end goes round', async () => {
  let ended = 0;
  const plain = await loaded(20);
  plain.player.onEnded(() => ended++);
  plain.player.play(19);
  plain.media.end();
  assert.equal(ended, 1);
  assert.equal(plain.platform.timers.size, 0);
  assert.equal(plain.player.playing(), false);

  const looped = await loaded(20, song({ duration: 20, loopStart: 15, loopEnd: 20 }));
  looped.player.onEnded(() => ended++);
  looped.player.play(16);
  looped.media.currentTime = 19.995;
  looped.platform.tick();
  looped.media.end();
  assert.equal(ended, 1, 'no end reported for a loop');
  assert.equal(looped.media.currentTime, 15);
  assert.equal(looped.player.playing(), true);
  assert.equal(looped.platform.timers.size, 1);

  // The end reported just after a pause: the song stays paused.
  looped.media.currentTime = 19.995;
  looped.platform.tick();
  looped.player.pause();
  looped.media.end();
  assert.equal(ended, 1, 'no end reported after the pause');
  assert.equal(looped.player.playing(), false);
  assert.equal(looped.platform.timers.size, 0);
});

test('rebuild continues in a fresh element at the same time and state', async () => {
  for (const wasPlaying of [true, false]) {
    const { platform, player, media } = await loaded(30, song({ speed: 80 }));
    player.play(0);
    media.currentTime = 42 % 30;
    if (!wasPlaying) player.pause();
    player.rebuild();
    const fresh = platform.last;
    assert.notEqual(fresh, media);
    assert.equal(media.paused, true, 'the old element is silenced');
    assert.equal(media.listening('ended'), 0, 'and no longer reports the end');
    assert.equal(fresh.src, 'blob:1', 'same in-memory source');
    assert.equal(player.position(), 12, 'position holds while the fresh element loads');
    assert.equal(player.playing(), wasPlaying);
    fresh.meta(30);
    assert.equal(fresh.currentTime, 12);
    assert.equal(fresh.playbackRate, 0.8);
    assert.equal(fresh.paused, !wasPlaying);
    assert.equal(platform.timers.size, wasPlaying ? 1 : 0);
    assert.equal(platform.live.size, 1);
  }
});

test('late metadata of a replaced element does nothing', async () => {
  const { platform, player } = await loaded();
  player.play(5);
  player.rebuild();
  const first = platform.last;
  player.rebuild();
  const second = platform.last;
  first.meta(30);
  assert.equal(first.playCalls, 0);
  assert.equal(first.paused, true);
  second.meta(30);
  assert.equal(second.playCalls, 1);
  assert.equal(second.currentTime, 5);

  // A load that lands before the rebuilt element's metadata wins too.
  player.rebuild();
  const third = platform.last;
  const next = player.load(new Uint8Array([1]), '/m/next.mp3');
  platform.last.meta(8);
  await next;
  third.meta(30);
  assert.equal(third.playCalls, 0);
  assert.equal(player.position(), 0);
  assert.equal(player.playing(), false);
});

test("watchdog rebuilds after a gap above 5000 ms or a device change (the web view's or the host's), only with a song", () => {
  let now = 1000;
  let runs: (() => void)[] = [];
  const devices = new EventTarget();
  const hostEvents = new EventTarget();
  let hasSong = true;
  let rebuilds = 0;
  startWatchdog({
    rebuild: () => rebuilds++,
    hasSong: () => hasSong,
    now: () => now,
    every: (ms, fn) => {
      assert.equal(ms, 1000);
      runs.push(fn);
    },
    devices,
    hostEvents,
  });
  const after = (gap: number): number => {
    now += gap;
    runs[0]!();
    return rebuilds;
  };
  assert.equal(after(1000), 0);
  assert.equal(after(5000), 0);
  assert.equal(after(5001), 1);
  hasSong = false;
  assert.equal(after(60000), 1);
  devices.dispatchEvent(new Event('devicechange'));
  assert.equal(rebuilds, 1);
  hasSong = true;
  devices.dispatchEvent(new Event('devicechange'));
  assert.equal(rebuilds, 2);
  hostEvents.dispatchEvent(new Event('audio-devices-changed'));
  assert.equal(rebuilds, 3, "the host's report of an output that came or went");
  runs = [];
});

function songDeps(
  files: Record<string, Uint8Array | string>,
  loadResult: (path: string) => { ok: true; duration: number } | { ok: false; reason: string },
) {
  const log: string[] = [];
  const deps: SongDeps = {
    invoke: async (name) => {
      log.push(name);
      return null;
    },
    readBytes: async (path) => {
      const f = files[path];
      if (f === undefined) throw 'No such file or directory';
      if (typeof f === 'string') throw f;
      return f;
    },
    handOver: (path, duration, saved) => {
      log.push(`audioLoaded ${path} ${duration} ${saved ? saved.speed : 'none'}`);
      log.push(`refresh ${JSON.stringify([`Loaded ${fileNameOf(path)} (${formatTime(duration)})`])}`);
    },
    player: { load: async (_b, path) => loadResult(path) },
    stopScore: () => log.push('stop'),
    refresh: (notices = []) => log.push(`refresh ${JSON.stringify(notices)}`),
  };
  return { deps, log };
}

test('loadSong: its two failures and its success', async () => {
  const ok = () => ({ ok: true as const, duration: 65.27 });
  const { deps, log } = songDeps({ '/a/good.mp3': new Uint8Array(1), '/a/locked.mp3': 'Permission denied' }, (p) =>
    p.endsWith('good.mp3') ? ok() : { ok: false, reason: "its format can't be played" },
  );
  const songs = createSongLoader(deps);
  assert.deepEqual(await songs.loadSong('/a/locked.mp3'), {
    ok: false,
    message: "Couldn't read locked.mp3: Permission denied",
  });
  deps.readBytes = async () => new Uint8Array(1);
  assert.deepEqual(await songs.loadSong('C:\\a\\bad.mp3'), {
    ok: false,
    message: "Couldn't play bad.mp3: its format can't be played",
  });
  assert.deepEqual(log, [], 'failures neither refresh nor reach the Editor');
  assert.deepEqual(await songs.loadSong('/a/good.mp3'), { ok: true });
  assert.deepEqual(log, ['stop', 'audioLoaded /a/good.mp3 65.27 none', 'refresh ["Loaded good.mp3 (1:05.2)"]']);
});

test('pickAndLoadSong: cancelled, failed dialog, failed load', async () => {
  const answers: unknown[] = [null, Promise.reject('dialog broke'), '/x/gone.wav'];
  const { deps, log } = songDeps({}, () => ({ ok: true, duration: 1 }));
  deps.invoke = async (name) => {
    log.push(name);
    return answers.shift();
  };
  const songs = createSongLoader(deps);
  await songs.pickAndLoadSong();
  await songs.pickAndLoadSong();
  assert.deepEqual(log, ['pick_audio', 'pick_audio']);
  await songs.pickAndLoadSong();
  assert.deepEqual(log.slice(2), ['pick_audio', 'refresh ["Couldn\'t read gone.wav: No such file or directory"]']);
});

test("attachSavedSong tries the saved path, then the document's folder", async () => {
  const saved: SavedAudio = { path: '/old/song.mp3', loopStart: 1, loopEnd: 3, speed: 70 };
  const good = () => ({ ok: true as const, duration: 10 });
  const cases: [Record<string, Uint8Array>, string[]][] = [
    [
      { '/old/song.mp3': new Uint8Array(1) },
      ['stop', 'audioLoaded /old/song.mp3 10 70', 'refresh ["Loaded song.mp3 (0:10.0)"]'],
    ],
    [
      { '/docs/song.mp3': new Uint8Array(1) },
      ['stop', 'audioLoaded /docs/song.mp3 10 70', 'refresh ["Loaded song.mp3 (0:10.0)"]'],
    ],
    [{}, ['refresh ["Couldn\'t find the song song.mp3. Load it again from the palette: Load audio"]']],
  ];
  for (const [files, expected] of cases) {
    const { deps, log } = songDeps(files, good);
    await createSongLoader(deps).attachSavedSong(saved, '/docs/riff.quillbar');
    assert.deepEqual(log, expected);
  }
});

class MemoryStorage {
  items = new Map<string, string>();
  failWrites = false;
  getItem(k: string): string | null {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string): void {
    if (this.failWrites) throw new Error('The quota has been exceeded');
    this.items.set(k, v);
  }
  removeItem(k: string): void {
    this.items.delete(k);
  }
}

const STATUS = { ...EMPTY_STATUS, duration: 8, metronome: true, triplet: true };

function fakeEngine(entries: number, saved: SavedAudio | null = null, failRestore = false) {
  const calls: string[] = [];
  const fields = { cursor: 5, dirty: true };
  const engine: ReconnectEngine = {
    status: () => ({ ...STATUS, dirty: fields.dirty }),
    documentFile: () => JSON.stringify({ format: 'quillbar', entries, audio: saved }),
    dirty: () => fields.dirty,
    cursor: () => fields.cursor,
    load: (text) => {
      calls.push('load');
      const f = JSON.parse(text) as { format?: string; entries: number; audio: SavedAudio | null };
      if (f.format !== 'quillbar') return { ok: false, message: "This isn't a Quillbar file" };
      Object.assign(fields, { cursor: f.entries, dirty: false });
      return f.audio ? { ok: true, saved: f.audio } : { ok: true };
    },
    restoreState: (state) => {
      calls.push(`restoreState ${JSON.stringify(state)}`);
      if (failRestore) throw new Error('restoreState: RuntimeError: unreachable');
    },
  };
  return { engine, calls, fields };
}

function reconnectDeps(engine: ReconnectEngine, storage: MemoryStorage, songOk: boolean) {
  const log: string[] = [];
  let path: string | null = '/docs/riff.quillbar';
  let position = 0;
  const deps: ReconnectDeps = {
    engine,
    player: {
      pause: () => log.push('pause'),
      position: () => position,
      seek: (t) => {
        log.push(`seek ${t}`);
        position = t;
      },
    },
    stopScore: () => log.push('stopScore'),
    refresh: (n = []) => log.push(`refresh ${n.join(' | ')}`),
    loadSong: async (p, saved) => {
      log.push(`loadSong ${p} ${saved ? saved.speed : 'none'}`);
      if (!songOk) return { ok: false, message: 'gone' };
      log.push('refresh Loaded song.mp3 (0:30.0)');
      return { ok: true };
    },
    currentPath: () => path,
    setCurrentPath: (p) => {
      path = p;
      log.push(`path ${p}`);
    },
    storage,
    reload: () => log.push('reload'),
  };
  return { deps, log, setPosition: (t: number) => (position = t) };
}

test('reconnect round trip: the work, the song and its position come back', async () => {
  const saved: SavedAudio = { path: '/m/song.mp3', loopStart: null, loopEnd: null, speed: 90 };
  const storage = new MemoryStorage();
  const before = fakeEngine(12, saved);
  const running = reconnectDeps(before.engine, storage, true);
  running.setPosition(17.25);
  reloadForReconnect(running.deps);
  assert.deepEqual(running.log, ['stopScore', 'pause', 'reload']);
  const stored = JSON.parse(storage.getItem(RECONNECT_KEY)!) as Record<string, unknown>;
  assert.deepEqual(Object.keys(stored).sort(), ['audioAt', 'cursor', 'dirty', 'file', 'modes', 'path']);

  for (const songOk of [true, false]) {
    const fresh = fakeEngine(0);
    const store = new MemoryStorage();
    store.items.set(RECONNECT_KEY, storage.getItem(RECONNECT_KEY)!);
    const page = reconnectDeps(fresh.engine, store, songOk);
    page.deps.setCurrentPath(null);
    page.log.length = 0;
    assert.equal(await restoreAfterReconnect(page.deps), true);
    assert.equal(store.getItem(RECONNECT_KEY), null, 'read at most once');
    assert.deepEqual(fresh.calls, [
      'load',
      `restoreState ${JSON.stringify({ ...modesOf(STATUS), cursor: 5 })}`,
      'restoreState {"dirty":true}',
    ]);
    assert.deepEqual(page.log, [
      'path /docs/riff.quillbar',
      'loadSong /m/song.mp3 90',
      songOk ? 'refresh Loaded song.mp3 (0:30.0)' : "refresh Couldn't reload the song song.mp3",
      'seek 17.25',
      'refresh Audio reconnected. Undo history starts fresh.',
    ]);
  }
  assert.equal(await restoreAfterReconnect(reconnectDeps(fakeEngine(0).engine, new MemoryStorage(), true).deps), false);
});

test('restore: the caret is kept within the document; a failure says so and keeps the snapshot', async () => {
  const text = (file: string, cursor: number) =>
    JSON.stringify({
      file,
      path: null,
      dirty: false,
      cursor,
      audioAt: 0,
      modes: { duration: 4, triplet: 'yes' },
    });
  const good = text(JSON.stringify({ format: 'quillbar', entries: 3 }), 40);
  // A mode of the wrong type goes to the engine, which leaves it alone.
  const restoreFields = 'restoreState {"duration":4,"triplet":"yes","cursor":3}';
  const cases: [string, boolean, string[], string][] = [
    [good, false, [restoreFields, 'restoreState {"dirty":false}'], 'Audio reconnected. Undo history starts fresh.'],
    [
      text(JSON.stringify({ format: 'other' }), 0),
      false,
      [],
      "Couldn't restore after reconnecting: This isn't a Quillbar file",
    ],
    ['{not json', false, [], "Couldn't restore after reconnecting: "],
    // An engine that fails while restoring must not cost the snapshot.
    [good, true, [restoreFields], "Couldn't restore after reconnecting: restoreState: RuntimeError: unreachable"],
  ];
  for (const [snapshot, failRestore, restoreCalls, notice] of cases) {
    const engine = fakeEngine(0, null, failRestore);
    const store = new MemoryStorage();
    store.items.set(RECONNECT_KEY, snapshot);
    const { deps, log } = reconnectDeps(engine.engine, store, true);
    assert.equal(await restoreAfterReconnect(deps), true);
    assert.deepEqual(
      engine.calls.filter((c) => c !== 'load'),
      restoreCalls,
    );
    assert.ok(log[log.length - 1]!.startsWith(`refresh ${notice}`), log.join('\n'));
    const restored = notice.startsWith('Audio reconnected');
    assert.equal(store.getItem(RECONNECT_KEY), restored ? null : snapshot, notice);
  }
});

test('a failed restore of changed work hands the work over to be kept, and says so when it was', async () => {
  const file = JSON.stringify({ format: 'quillbar', entries: 3 });
  const snapshot = (dirty: boolean) => JSON.stringify({ file, path: '/docs/riff.quillbar', dirty, cursor: 3 });
  const failed = "Couldn't restore after reconnecting: restoreState: RuntimeError: unreachable";
  const cases: [string, string, boolean, boolean, string][] = [
    ['changed work, kept', snapshot(true), true, true, `${failed}. Your unsaved changes are kept in the recovery file`],
    ['changed work, the copy failed', snapshot(true), false, true, failed],
    ['no changes to keep', snapshot(false), true, false, failed],
    ['nothing readable to keep', '{not json', true, false, "Couldn't restore after reconnecting: "],
  ];
  for (const [name, text, keeps, handedOver, notice] of cases) {
    const store = new MemoryStorage();
    store.items.set(RECONNECT_KEY, text);
    const { deps, log } = reconnectDeps(fakeEngine(0, null, true).engine, store, true);
    const kept: unknown[] = [];
    deps.keepWork = async (work) => {
      kept.push(work);
      return keeps;
    };
    assert.equal(await restoreAfterReconnect(deps), true);
    assert.deepEqual(kept, handedOver ? [{ path: '/docs/riff.quillbar', file }] : [], name);
    const last = log[log.length - 1]!;
    assert.ok(notice.endsWith(': ') ? last.startsWith(`refresh ${notice}`) : last === `refresh ${notice}`, last);
    assert.equal(store.getItem(RECONNECT_KEY), text, name);
  }
});

test("reconnect does not reload when the snapshot can't be stored", () => {
  const storage = new MemoryStorage();
  storage.failWrites = true;
  const { deps, log } = reconnectDeps(fakeEngine(2).engine, storage, true);
  reloadForReconnect(deps);
  assert.deepEqual(log, ['stopScore', 'pause', "refresh Couldn't reconnect audio: The quota has been exceeded"]);
});

test('a snapshot missing its optional fields decodes to the starting values', () => {
  assert.deepEqual(decodeSnapshot('{"file":"x"}'), {
    file: 'x',
    path: null,
    dirty: false,
    cursor: 0,
    audioAt: 0,
    modes: {},
  });
  assert.throws(() => decodeSnapshot('{"path":"/a"}'), /no document/);
});
