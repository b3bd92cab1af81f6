// The song player and the audio bar in Chromium, on songs the tests make: WAV files
// written here, and a two-second MP3 and FLAC made by audio_fixtures/make.sh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { openHarness, root, useBrowser } from './support/browser';
import { wav as wavFile } from './support/songs';

const fixtures = path.join(root, 'tests/page/audio_fixtures');
const wav = (seconds: number): string => wavFile(seconds).toString('base64');
const fixture = (name: string): string => fs.readFileSync(path.join(fixtures, name)).toString('base64');

const session = useBrowser({ needsEngine: false });

async function freshPage(): Promise<Page> {
  const { page } = await openHarness(session, 'audio_player', {}, { width: 1000, height: 600 });
  await page.waitForFunction(() => !!(window as any).audio);
  return page;
}

type Loaded = { ok: true; duration: number } | { ok: false; reason: string };
const load = (page: Page, base64: string, file: string): Promise<Loaded> =>
  page.evaluate(([b, f]) => (window as any).audio.load(b, f), [base64, file] as const);
const position = (page: Page): Promise<number> => page.evaluate(() => (window as any).audio.player.position());
const playing = (page: Page): Promise<boolean> => page.evaluate(() => (window as any).audio.player.playing());

test("songs load by their data: WAV, MP3 and FLAC, also under a name the table doesn't know", async () => {
  const page = await freshPage();
  const cases: [string, string, number][] = [
    [wav(3), '/songs/take.wav', 3],
    [fixture('tone.mp3'), '/songs/tone.mp3', 2],
    [fixture('tone.flac'), '/songs/tone.flac', 2],
    [fixture('tone.mp3'), '/songs/tone', 2],
  ];
  for (const [data, file, seconds] of cases) {
    const r = await load(page, data, file);
    assert.equal(r.ok, true, `${file}: ${JSON.stringify(r)}`);
    if (r.ok) assert.ok(Math.abs(r.duration - seconds) < 0.25, `${file}: ${r.duration}`);
  }
  const el = await page.evaluate(() => {
    const m = (window as any).audio.current() as HTMLAudioElement;
    return { preload: m.preload, preservesPitch: m.preservesPitch };
  });
  assert.deepEqual(el, { preload: 'metadata', preservesPitch: true });
  await page.close();
});

test('play from a position, pause, seek; speed changes take effect while playing', async () => {
  const page = await freshPage();
  await load(page, wav(14), '/s/long.wav');
  await page.evaluate(() => {
    const a = (window as any).audio;
    a.player.sync({ path: '/s/long.wav', duration: 14, loopStart: null, loopEnd: null, speed: 100 });
    a.player.play(5);
  });
  await page.waitForFunction(() => (window as any).audio.player.position() > 5.2);
  assert.equal(await playing(page), true);

  await page.evaluate(() =>
    (window as any).audio.player.sync({ path: '/s/long.wav', duration: 14, loopStart: null, loopEnd: null, speed: 70 }),
  );
  const rate = await page.evaluate(() => {
    const m = (window as any).audio.current() as HTMLAudioElement;
    return [m.playbackRate, m.preservesPitch];
  });
  assert.deepEqual(rate, [0.7, true]);
  assert.equal(await playing(page), true);

  await page.evaluate(() => (window as any).audio.player.pause());
  assert.equal(await playing(page), false);
  const paused = await position(page);
  await page.waitForTimeout(150);
  assert.equal(await position(page), paused);

  await page.evaluate(() => (window as any).audio.player.seek(9.5));
  await page.waitForFunction(() => Math.abs((window as any).audio.player.position() - 9.5) < 0.01);
  assert.equal(await playing(page), false);
  await page.close();
});

test('a loop from 10 to 12 seconds played from 11 wraps back to 10', async () => {
  const page = await freshPage();
  await load(page, wav(14), '/s/long.wav');
  await page.evaluate(() => {
    const a = (window as any).audio;
    a.player.sync({ path: '/s/long.wav', duration: 14, loopStart: 10, loopEnd: 12, speed: 100 });
    a.ticks.length = 0;
    a.player.play(11);
  });
  // Two wraps: each time the ticks drop from the loop end back to its start.
  await page.waitForFunction(
    () => {
      const t = (window as any).audio.ticks as number[];
      let wraps = 0;
      for (let i = 1; i < t.length; i++) if (t[i]! < t[i - 1]! - 1) wraps++;
      return wraps >= 2;
    },
    undefined,
    { timeout: 15000 },
  );
  const ticks = await page.evaluate(() => (window as any).audio.ticks as number[]);
  // Media may run faster than real time on a machine without a sound card, and timers
  // lag on a busy one: allow some overshoot, but never a run on towards the song's end.
  assert.ok(Math.max(...ticks) < 13, `never far past the loop end: ${Math.max(...ticks)}`);
  assert.ok(Math.min(...ticks) >= 10, `never before the loop start: ${Math.min(...ticks)}`);
  assert.equal(await playing(page), true);
  await page.close();
});

test('a failed load keeps the song playing; a file with no audio is refused', async () => {
  const page = await freshPage();
  await load(page, wav(14), '/s/long.wav');
  const oldSource = await page.evaluate(() => {
    const a = (window as any).audio;
    a.player.sync({ path: '/s/long.wav', duration: 14, loopStart: null, loopEnd: null, speed: 100 });
    a.player.play(2);
    return a.sources[a.sources.length - 1];
  });
  const refusals: [string, string, string][] = [
    [Buffer.from('this is no song at all').toString('base64'), '/s/notes.mp3', "its format can't be played"],
    [wav(0), '/s/empty.wav', 'it has no audio that can be played'],
  ];
  for (const [data, file, reason] of refusals) {
    assert.deepEqual(await load(page, data, file), { ok: false, reason });
  }
  assert.equal(await playing(page), true);
  const was = await position(page);
  await page.waitForFunction((p) => (window as any).audio.player.position() > p + 0.1, was);
  // The refused songs' in-memory sources are released, the playing one's is not.
  const alive = await page.evaluate(async () => {
    const a = (window as any).audio;
    return Promise.all(
      (a.sources as string[]).map((u) =>
        fetch(u).then(
          () => true,
          () => false,
        ),
      ),
    );
  });
  assert.deepEqual(alive, [true, false, false]);

  // Unloading lets the song's data go too.
  await page.evaluate(() => (window as any).audio.player.unload());
  assert.equal(await position(page), 0);
  assert.equal(
    await page.evaluate(
      (u) =>
        fetch(u).then(
          () => true,
          () => false,
        ),
      oldSource,
    ),
    false,
  );
  await page.close();
});

test("the audio bar's texts, looks and click seek", async () => {
  const page = await freshPage();
  const show = (state: unknown, pos: number, isPlaying: boolean) =>
    page.evaluate(([s, p, pl]) => (window as any).audio.bar.show(s, p, pl), [state, pos, isPlaying] as const);
  const read = () =>
    page.evaluate(() => {
      const t = (id: string) => document.getElementById(id)!.textContent;
      const loop = document.getElementById('ab-loop')!;
      return {
        hidden: document.getElementById('audiobar')!.hidden,
        hasAudio: document.body.classList.contains('has-audio'),
        text: ['ab-state', 'ab-name', 'ab-time', 'ab-loop-text', 'ab-speed'].map(t),
        // The whole bar as the self-test records it: the parts read as separate words.
        line: (document.getElementById('audiobar')!.textContent ?? '').replace(/\s+/g, ' ').trim(),
        loop: loop.hidden
          ? null
          : { left: loop.style.left, width: loop.style.width, partial: loop.classList.contains('partial') },
        slow: document.getElementById('ab-speed')!.classList.contains('slow'),
        head: document.getElementById('ab-head')!.style.left,
      };
    });

  await show(null, 0, false);
  assert.deepEqual((await read()).hidden, true);
  const base = { path: 'C:\\Music\\Riff take 3.mp3', duration: 200, speed: 100 };
  const cases: [object, number, boolean, object][] = [
    [
      { ...base, loopStart: null, loopEnd: null },
      65.27,
      true,
      { text: ['▶', 'Riff take 3.mp3', '1:05.2 / 3:20.0', 'no loop', '100%'], loop: null, slow: false },
    ],
    [
      { ...base, loopStart: 50, loopEnd: 100, speed: 70 },
      0,
      false,
      {
        text: ['❚❚', 'Riff take 3.mp3', '0:00.0 / 3:20.0', 'loop 0:50.0–1:40.0', '70%'],
        loop: { left: '25%', width: '25%', partial: false },
        slow: true,
      },
    ],
    [
      { ...base, loopStart: 50, loopEnd: null },
      0,
      false,
      {
        text: ['❚❚', 'Riff take 3.mp3', '0:00.0 / 3:20.0', 'loop from 0:50.0', '100%'],
        loop: { left: '25%', width: '2px', partial: true },
        slow: false,
      },
    ],
    [
      { ...base, loopStart: null, loopEnd: 100 },
      0,
      false,
      {
        text: ['❚❚', 'Riff take 3.mp3', '0:00.0 / 3:20.0', 'loop to 1:40.0', '100%'],
        loop: { left: '50%', width: '2px', partial: true },
        slow: false,
      },
    ],
  ];
  for (const [state, pos, isPlaying, want] of cases) {
    await show(state, pos, isPlaying);
    const got = await read();
    assert.equal(got.hidden, false);
    assert.equal(got.hasAudio, true);
    assert.deepEqual({ text: got.text, loop: got.loop, slow: got.slow }, want);
    assert.equal(got.line, got.text.join(' '));
  }
  await show({ ...base, loopStart: null, loopEnd: null }, 50, false);
  assert.equal((await read()).head, 'calc(25% - 1px)');

  // Looks: fixed along the bottom, 40 high, the track filling the rest of the row.
  const box = await page.evaluate(() => {
    const r = (id: string) => document.getElementById(id)!.getBoundingClientRect();
    const bar = r('audiobar');
    const track = r('ab-track');
    return { top: bar.top, height: bar.height, width: bar.width, trackH: track.height, trackW: track.width };
  });
  assert.deepEqual([box.top, box.height, box.width, box.trackH], [560, 40, 1000, 8]);
  assert.ok(box.trackW > 300, `the track takes the remaining width: ${box.trackW}`);

  // A press on the track seeks to its fraction: the left end to 0, the right end to the duration.
  // The track is measured before every press: a late web font can still move it.
  await page.evaluate(() => document.fonts.ready);
  for (const [fraction, want] of [
    [0, 0],
    [0.5, 100],
    [1, 200],
  ] as const) {
    const t = await page.evaluate(() => {
      const r = document.getElementById('ab-track')!.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width };
    });
    const x = t.x + Math.min(fraction * t.w, t.w - 0.01);
    await page.mouse.click(x, t.y + 4);
    const seeks = await page.evaluate(() => (window as any).audio.seeks as number[]);
    assert.ok(Math.abs(seeks[seeks.length - 1]! - want) < 0.5, `${x}: ${seeks}`);
  }
  await show(null, 0, false);
  const hidden = await read();
  assert.deepEqual([hidden.hidden, hidden.hasAudio], [true, false]);
  await page.close();
});
