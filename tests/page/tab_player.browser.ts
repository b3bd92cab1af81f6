// The tab player on its own, in Chromium: audio only from the first play, start positions,
// pause, resting audio after a stop, the playback cursors and scrolling, and the CPU the
// page's processes use before, during and after playback.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import type { Page } from 'playwright-core';
import { openHarness, root, useBrowser } from './support/browser';

// At 120 beats a minute a 4/4 bar lasts 2000 ms and a quarter 500 ms.
const HEAD = '\\tempo 120 \\track "Bass" \\staff {tabs} \\tuning (G2 D2 A1 E1)';
const BAR = '3.4.4 5.4.4 0.3.4 2.3.4';
const score = (n: number, head = HEAD): string => `${head} ${Array(n).fill(BAR).join(' | ')}`;
/** How far a position may run past its start before the test reads it. */
const SLACK_MS = 1500;

// The harness's stand-in drawing: four bars to a row, rows 300 px apart.
const barRect = (bar: number) => ({ x: 20 + (bar % 4) * 200, y: 20 + Math.floor(bar / 4) * 300, w: 200, h: 120 });

const session = useBrowser({ needsEngine: false });

async function freshPage(): Promise<Page> {
  const { page } = await openHarness(session, 'tab_player');
  await page.waitForFunction(() => '__player' in window, null, { timeout: 30000 });
  return page;
}

type Ref = { bar: number; beat?: number | null } | null;
const toggle = (page: Page, tex: string, from: Ref, metronome = false, countIn = false): Promise<boolean> =>
  page.evaluate(([t, f, m, c]) => (window as any).__player.toggle(t, [], f, m, c), [
    tex,
    from,
    metronome,
    countIn,
  ] as const);
const state = (page: Page): Promise<any> => page.evaluate(() => (window as any).__player.state());
const contextStates = (page: Page): Promise<string[]> =>
  page.evaluate(() => (window as any).__contexts.map((c: AudioContext) => c.state));
const playingClass = (page: Page): Promise<boolean> =>
  page.evaluate(() => document.getElementById('score')!.classList.contains('playing'));

function within(actual: number, from: number, to: number): void {
  assert.ok(actual >= from && actual < to, `${actual} is not in [${from}, ${to})`);
}

test('no audio exists before the first play; a start from a beat plays from that beat', async () => {
  const page = await freshPage();
  await page.waitForTimeout(300);
  assert.deepEqual(await contextStates(page), []);
  assert.equal((await state(page)).playerReady, false);

  assert.equal(await toggle(page, score(4), { bar: 2, beat: 1 }, true, false), true);
  assert.equal(await page.evaluate(() => (window as any).__player.playing()), true);
  assert.equal(await playingClass(page), true);
  const s = await state(page);
  assert.deepEqual([s.playerReady, s.metronomeVolume, s.countInVolume], [true, 1, 0]);
  within(s.timePositionMs, 4500, 4500 + SLACK_MS);
  assert.ok((await contextStates(page)).includes('running'));
  await page.close();
});

test('a second toggle pauses and answers false; the audio then rests', async () => {
  const page = await freshPage();
  assert.equal(await toggle(page, score(4), { bar: 0, beat: 0 }), true);
  assert.equal(await toggle(page, score(4), { bar: 0, beat: 0 }), false);
  assert.equal(await page.evaluate(() => (window as any).__player.playing()), false);
  assert.equal(await playingClass(page), false);
  await page.waitForFunction(() => (window as any).__contexts.every((c: AudioContext) => c.state !== 'running'), null, {
    timeout: 5000,
  });

  // Playing again wakes the same audio; stop rests it again.
  assert.equal(await toggle(page, score(4), null, false, true), true);
  assert.ok((await contextStates(page)).includes('running'));
  within((await state(page)).timePositionMs, 0, SLACK_MS);
  assert.equal((await state(page)).countInVolume, 1);
  await page.evaluate(() => (window as any).__player.stop());
  await page.waitForFunction(
    () =>
      !(window as any).__player.playing() &&
      (window as any).__contexts.every((c: AudioContext) => c.state !== 'running'),
    null,
    { timeout: 5000 },
  );
  assert.equal(await playingClass(page), false);
  await page.close();
});

test('a score the engine refuses fails the start and leaves the audio at rest', async () => {
  const page = await freshPage();
  const refused = await page.evaluate(
    (t) =>
      (window as any).__player.toggle(t, [], null, false, false).then(
        () => 'started',
        () => 'refused',
      ),
    `${HEAD} 3.9.4`,
  );
  assert.equal(refused, 'refused');
  await page.waitForFunction(() => (window as any).__contexts.every((c: AudioContext) => c.state !== 'running'), null, {
    timeout: 5000,
  });
  assert.equal(await toggle(page, score(2), null), true);
  await page.evaluate(() => (window as any).__player.stop());
  await page.close();
});

test('a bar-repeat start plays from the start of its bar; changed text is loaded at the next start', async () => {
  const page = await freshPage();
  const repeat = `${score(2)} | \\simile simple | ${BAR}`;
  assert.equal(await toggle(page, repeat, { bar: 2 }), true);
  within((await state(page)).timePositionMs, 4000, 4000 + SLACK_MS);
  // Half the tempo: bar 1 now starts at 4000 ms, where it stood at 2000 ms before. The
  // start follows the pause at once, before the player has reported the pause.
  const slower = score(4, HEAD.replace('120', '60'));
  const answers = await page.evaluate(
    async ([t, u]) => {
      const p = (window as any).__player;
      return [
        await p.toggle(t, [], { bar: 2 }, false, false),
        await p.toggle(u, [], { bar: 1, beat: 0 }, false, false),
      ];
    },
    [repeat, slower] as const,
  );
  assert.deepEqual(answers, [false, true]);
  const start = (await state(page)).timePositionMs;
  within(start, 4000, 4000 + SLACK_MS);
  // The reload's own stop reports must not put the audio to rest under the new start.
  await page.waitForFunction((t) => (window as any).__player.state().timePositionMs > t + 500, start, {
    timeout: 5000,
  });
  assert.ok((await contextStates(page)).includes('running'));
  await page.evaluate(() => (window as any).__player.stop());
  await page.close();
});

test('the cursors follow the played beats, with the view scrolled to them while playing', async () => {
  const page = await freshPage();
  assert.equal(await toggle(page, score(16), { bar: 12, beat: 0 }), true);
  // The first beats played: the cursors stand over bar 12, and the view has scrolled down to it.
  await page.waitForFunction(() => (window as any).__highlights.some((h: any) => h[0] === 12 && h[2]), null, {
    timeout: 10000,
  });
  await page.waitForFunction(() => (window as any).__highlights.some((h: any) => h[0] === 13 && h[2]), null, {
    timeout: 10000,
  });
  const seen = await page.evaluate(() => {
    const px = (el: Element, p: 'left' | 'top' | 'width' | 'height') => parseFloat((el as HTMLElement).style[p]);
    const bar = document.querySelector('.at-cursors > .at-cursor-bar')!;
    const beat = document.querySelector('.at-cursors > .at-cursor-beat')!;
    const hs = (window as any).__highlights as [number, number, boolean][];
    const lit = hs.filter((h) => h[2]);
    const scoreEl = document.getElementById('score')!;
    const view = scoreEl.getBoundingClientRect();
    const box = bar.getBoundingClientRect();
    return {
      bar: [px(bar, 'left'), px(bar, 'top'), px(bar, 'width'), px(bar, 'height')],
      beat: [px(beat, 'left'), px(beat, 'top'), px(beat, 'width'), px(beat, 'height')],
      last: lit[lit.length - 1],
      // Every beat tinted is untinted before the next one is tinted.
      paired: hs.every((h, i) =>
        h[2] ? i === 0 || !hs[i - 1][2] : i > 0 && hs[i - 1][0] === h[0] && hs[i - 1][1] === h[1],
      ),
      scrollTop: scoreEl.scrollTop,
      inView: box.top >= view.top && box.bottom <= view.bottom,
    };
  });
  const [bar, beat] = seen.last;
  const r = barRect(bar);
  assert.ok(bar >= 13, `still at bar ${bar}`);
  assert.deepEqual(seen.bar, [r.x, r.y, r.w, r.h]);
  assert.deepEqual(seen.beat, [r.x + 20 + beat * 40, r.y, 3, r.h]);
  assert.equal(seen.paired, true);
  assert.ok(seen.scrollTop > 0);
  assert.equal(seen.inView, true);

  // Paused, the view stays where the user puts it, and the last tint is taken off.
  assert.equal(await toggle(page, score(16), null), false);
  await page.evaluate(() => {
    document.getElementById('score')!.scrollTop = 0;
  });
  await page.waitForTimeout(400);
  const after = await page.evaluate(() => {
    const hs = (window as any).__highlights as [number, number, boolean][];
    return { scrollTop: document.getElementById('score')!.scrollTop, lastOn: hs[hs.length - 1][2] };
  });
  assert.deepEqual(after, { scrollTop: 0, lastOn: false });
  await page.close();
});

/** CPU seconds used so far by this test process's browser, all of it and its renderers. */
function cpuSeconds(): { all: number; renderer: number } {
  const tck = 100; // USER_HZ on Linux
  const parent = new Map<number, number>();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(d), Number(f[1]));
    } catch {
      /* gone */
    }
  }
  const mine = (pid: number): boolean => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === process.pid) return true;
    return false;
  };
  let all = 0;
  let renderer = 0;
  for (const pid of parent.keys()) {
    if (!mine(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const s = (Number(f[11]) + Number(f[12])) / tck;
      all += s;
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) renderer += s;
    } catch {
      /* gone */
    }
  }
  return { all, renderer };
}

async function cpuPercent(page: Page, ms: number): Promise<{ all: number; renderer: number }> {
  const a = cpuSeconds();
  await page.waitForTimeout(ms);
  const b = cpuSeconds();
  const pc = (x: number) => Math.round((x / (ms / 1000)) * 1000) / 10;
  return { all: pc(b.all - a.all), renderer: pc(b.renderer - a.renderer) };
}

test('figures: CPU of the browser before the first play, while playing and after a stop', async () => {
  const page = await freshPage();
  const figures: Record<string, unknown> = {};
  // Let the page finish loading and compiling the engine first.
  await page.waitForTimeout(4000);
  figures.beforePlay = await cpuPercent(page, 3000);
  assert.equal(await toggle(page, score(64), { bar: 0, beat: 0 }), true);
  await page.waitForTimeout(1000);
  figures.playing = await cpuPercent(page, 3000);
  await page.evaluate(() => (window as any).__player.stop());
  await page.waitForTimeout(500);
  figures.afterStop = await cpuPercent(page, 3000);
  fs.mkdirSync(path.join(root, 'build/page-tests'), { recursive: true });
  fs.writeFileSync(path.join(root, 'build/page-tests/tab-player-cpu.json'), JSON.stringify(figures, null, 2));
  console.log('tab player CPU (% of one core)', JSON.stringify(figures));
  await page.close();
});
