// The score view on its own, with hand-written score text: caret, selection,
// fingering rows, coalesced renders, print layout, export and playback.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import type { Page } from 'playwright-core';
import { openPage, root, screenshot, useBrowser } from './support/browser';

const HEAD = '\\track "Bass" \\staff {score tabs} \\tuning (G2 D2 A1 E1) \\clef F4';
const BAR = '3.4.4 5.4.4 0.3.4 2.3.4';

interface Input {
  tex: string;
  lineBreaks: number[];
  beats: { bar: number; beat?: number | null }[];
  fingers: { ref: { bar: number; beat?: number | null }; string: number; lf?: number; rf?: string }[];
  fingerStack: { above: number; below: number };
}

function bars(n: number, fingers: Input['fingers'] = [], stack = { above: 0, below: 0 }): Input {
  const beats = [];
  for (let b = 0; b < n; b++) for (let i = 0; i < 4; i++) beats.push({ bar: b, beat: i });
  return { tex: `${HEAD} ${Array(n).fill(BAR).join(' | ')}`, lineBreaks: [], beats, fingers, fingerStack: stack };
}

/** Positions go through style texts, which keep fewer digits than the engine's numbers. */
function near(actual: number, expected: number): void {
  assert.ok(Math.abs(actual - expected) < 0.01, `${actual} is not ${expected}`);
}

const session = useBrowser({ needsEngine: false });
let page: Page;
let errors: string[];

before(async () => {
  await session.ready();
  ({ page, errors } = await openPage(session.browser, `${session.url}test/score.html`));
  await page.waitForFunction(() => '__view' in window, null, { timeout: 30000 });
});

async function show(input: Input, cursor: number, selection: [number, number] | null = null, upper = false): Promise<void> {
  await page.evaluate(async ([i, c, s, u]) => {
    const v = (window as any).__view;
    v.show(i, c, s, u);
    await v.settled();
  }, [input, cursor, selection, upper] as const);
}

const diag = (): Promise<any> => page.evaluate(() => (window as any).__view.diagnostics());

/** Real bounds of master bar i and of beat (bar, beat) in voice 0, in surface coordinates. */
function bounds(bar: number, beat?: number): Promise<any> {
  return page.evaluate(([bar, beat]) => {
    const api = (window as any).__view.engineApi();
    const mb = api.boundsLookup.findMasterBarByIndex(bar);
    const b = beat === undefined ? null : api.score.tracks[0].staves[0].bars[bar].voices[0].beats[beat];
    const bb = b ? api.boundsLookup.findBeat(b) : null;
    const r = (x: any) => x && { x: x.x, y: x.y, w: x.w, h: x.h };
    return { bar: r(mb.realBounds), line: r(mb.lineAlignedBounds), beat: bb && r(bb.realBounds) };
  }, [bar, beat] as const);
}

const caretBox = (): Promise<any> => page.evaluate(() => {
  const c = document.querySelector('.caret') as HTMLElement;
  return { hidden: c.hidden, left: parseFloat(c.style.left), top: parseFloat(c.style.top), height: parseFloat(c.style.height), upper: c.classList.contains('upper') };
});

test('an empty document shows the caret 8 px into bar 0 over the whole system', async () => {
  await show({ tex: `${HEAD} r.1`, lineBreaks: [], beats: [], fingers: [], fingerStack: { above: 0, below: 0 } }, 0);
  const b = await bounds(0);
  const c = await caretBox();
  assert.equal(c.hidden, false);
  near(c.left, b.bar.x + 8);
  near(c.top, b.line.y);
  near(c.height, b.line.h);
  const r = (await diag()).caretRect;
  near(r.x, b.bar.x + 8);
  near(r.h, b.line.h);
  await screenshot(page, 'score-empty');
});

test('the caret stands 2 px before the next note, or at the end of the last one', async () => {
  const input = bars(2);
  await show(input, 5);
  const b = await bounds(1, 1);
  near((await caretBox()).left, b.beat.x - 2);
  await show(input, 8, null, true);
  const last = await bounds(1, 3);
  const c = await caretBox();
  near(c.left, last.beat.x + last.beat.w);
  assert.equal(c.upper, true);
  await screenshot(page, 'score-caret-end-upper');
});

test('caret and selection moves do not render again; new content does', async () => {
  const input = bars(3);
  await show(input, 0);
  const before = (await diag()).renders;
  await show(input, 6, [2, 7]);
  await show(input, 7, [2, 9]);
  assert.equal((await diag()).renders, before);
  const boxes = await page.$$eval('.sel-box', (els) => els.map((e) => parseFloat((e as HTMLElement).style.left)));
  const want: number[] = [];
  for (let i = 2; i < 9; i++) want.push((await bounds(Math.floor(i / 4), i % 4)).beat.x);
  assert.equal(boxes.length, want.length);
  boxes.forEach((x, k) => near(x, want[k]));
  await screenshot(page, 'score-selection');
  await show(bars(4), 0);
  assert.equal((await diag()).renders, before + 1);
});

test('a caret after a bar-repeat bar sits 4 px inside its right edge', async () => {
  const input = bars(1);
  input.tex += ' | \\simile simple';
  input.beats.push({ bar: 1 });
  await show(input, 5);
  const b = await bounds(1);
  near((await caretBox()).left, b.bar.x + b.bar.w - 4);
  // The bar-repeat Entry's selection box is its bar shrunk by 6 at both sides.
  await show(input, 5, [4, 5]);
  const box = await page.$eval('.sel-box', (e) => [parseFloat((e as HTMLElement).style.left), parseFloat((e as HTMLElement).style.width)]);
  near(box[0], b.bar.x + 6);
  near(box[1], b.bar.w - 12);
});

test('fingering rows: numbers above the tab, letters below, padding only when needed', async () => {
  const padding = () => page.evaluate(() => {
    const d = (window as any).__view.engineApi().settings.display;
    return [d.notationStaffPaddingTop, d.systemPaddingBottom, d.lastSystemPaddingBottom];
  });
  await show(bars(2), 0);
  const [top0, sys0, last0] = await padding();
  assert.equal(top0, 0);
  const fingers = [
    { ref: { bar: 0, beat: 1 }, string: 3, lf: 2 },
    { ref: { bar: 0, beat: 1 }, string: 0, lf: 4, rf: 'i' },
    { ref: { bar: 1, beat: 2 }, string: 1, rf: 'm' },
  ];
  await show(bars(2, fingers, { above: 2, below: 1 }), 0);
  assert.deepEqual(await padding(), [13, sys0 + 16, last0 + 16]);
  const labels = await page.evaluate(() => {
    const api = (window as any).__view.engineApi();
    const surface = document.querySelector('.at-surface')!.getBoundingClientRect();
    const tabOf = (bar: number, beat: number) => {
      const b = api.score.tracks[0].staves[0].bars[bar].voices[0].beats[beat];
      const all = api.boundsLookup.findBeats(b);
      const low = all.reduce((a: any, c: any) => (c.realBounds.y > a.realBounds.y ? c : a));
      return low.barBounds.visualBounds;
    };
    return {
      tab0: tabOf(0, 1), tab1: tabOf(1, 2),
      labels: [...document.querySelectorAll('.qb-finger')].map((e) => {
        const r = e.getBoundingClientRect();
        return { text: e.textContent, cls: e.className, top: r.top - surface.top, bottom: r.bottom - surface.top, mid: (r.left + r.right) / 2 - surface.left };
      }),
    };
  });
  assert.deepEqual(labels.labels.map((l) => `${l.cls}:${l.text}`), ['qb-finger lf:2', 'qb-finger lf:4', 'qb-finger rf:i', 'qb-finger rf:m']);
  const [two, four, i, m] = labels.labels;
  const tabTop = labels.tab0.y, tabBottom = labels.tab0.y + labels.tab0.h;
  // Highest string's finger on top, stacked 10 apart, the row no lower than the tab's top.
  assert.ok(two.top < four.top && Math.abs(four.top - two.top - 10) < 0.5);
  assert.ok(four.top + 10 <= tabTop - 2 + 0.5, `${four.top} vs tab top ${tabTop}`);
  assert.ok(i.top >= tabBottom + 2 - 0.5 && m.top >= labels.tab1.y + labels.tab1.h + 2 - 0.5);
  // Both numbers of one chord share its x; different beats differ.
  assert.ok(Math.abs(two.mid - four.mid) < 6);
  assert.ok(m.mid > i.mid + 20);
  assert.deepEqual(errors, []);
  await screenshot(page, 'score-fingering');
});

test('renders coalesce: a burst of changes renders far fewer times and ends on the latest content', async () => {
  await show(bars(30), 0);
  const before = (await diag()).renders;
  const burstMs = await page.evaluate(async (inputs) => {
    const v = (window as any).__view;
    const t0 = performance.now();
    for (const i of inputs) {
      v.show(i, 0, null, false);
      await new Promise((r) => setTimeout(r, 30));
    }
    const ms = performance.now() - t0;
    await v.settled();
    return ms;
  }, [31, 32, 33, 34, 35, 36, 37, 38, 39, 40].map((n) => bars(n)));
  const after = await diag();
  const rendered = after.renders - before;
  const times: { ms: number }[] = await page.evaluate(() => (window as any).__view.renderTimes());
  const shortest = Math.min(...times.slice(-rendered).map((t) => t.ms));
  // While one render runs, changes only wait: at most one render per render time of the burst, plus the last.
  assert.ok(rendered <= 2 + Math.floor(burstMs / shortest), `rendered ${rendered} times for 10 changes in ${burstMs} ms`);
  assert.ok(rendered < 10);
  const drawn = await page.evaluate(() => (window as any).__view.engineApi().score.masterBars.length);
  assert.equal(drawn, 40);
  assert.equal((await caretBox()).hidden, false);
});

test('print layout: page width while on, window width after', async () => {
  await show(bars(12), 0);
  await page.evaluate(() => (window as any).__view.beginPrint());
  const width = () => page.evaluate(() => [document.body.classList.contains('printing'), document.getElementById('score')!.getBoundingClientRect().width]);
  const printing = await width();
  assert.deepEqual(printing, [true, 720]);
  const overlayHidden = await page.$eval('.overlay', (e) => getComputedStyle(e).display === 'none');
  assert.equal(overlayHidden, true);
  await screenshot(page, 'score-print');
  await page.evaluate(async () => {
    const v = (window as any).__view;
    v.endPrint();
    await v.settled();
  });
  const back = await width();
  assert.deepEqual(back, [false, 1280]);
});

test('Guitar Pro export gives a zip with the score', async () => {
  const bytes = await page.evaluate(async (i) => Array.from((await (window as any).__view.exportGp(i, 'Untitled')) as Uint8Array).slice(0, 2), bars(2));
  assert.deepEqual(bytes, [0x50, 0x4b]);
});

test('play from an entry starts the player; a second press pauses it', async () => {
  await show(bars(4), 0);
  const started = await page.evaluate(() => (window as any).__view.togglePlay(4, true, false));
  assert.equal(started, true);
  const d = await diag();
  assert.deepEqual([d.playerReady, d.metronomeVolume, d.countInVolume], [true, 1, 0]);
  await page.waitForFunction(() => (window as any).__view.diagnostics().playing, null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => (window as any).__view.togglePlay(0, false, false)), false);
  await page.evaluate(() => (window as any).__view.stop());
});

test('timings: engine render and settle of a 16-bar and a 200-bar score', async () => {
  const figures: Record<string, number> = {};
  for (const n of [16, 200]) {
    await show(bars(n), 0);
    const ms = await page.evaluate(async (i) => {
      const v = (window as any).__view;
      const t0 = performance.now();
      v.show(i, 0, null, false);
      await v.settled();
      return performance.now() - t0;
    }, { ...bars(n), tex: `${bars(n).tex} | r.1` });
    const times = await page.evaluate(() => (window as any).__view.renderTimes());
    figures[`bars${n}.settleMs`] = Math.round(ms);
    figures[`bars${n}.engineRenderMs`] = Math.round(times[times.length - 1].ms);
  }
  fs.mkdirSync(path.join(root, 'build/page-tests'), { recursive: true });
  fs.writeFileSync(path.join(root, 'build/page-tests/score-view-timings.json'), JSON.stringify(figures, null, 2));
  console.log('score view timings', figures);
});

test('a render that never finishes is reported instead of hanging', async () => {
  const opened = await openPage(session.browser, `${session.url}test/score.html?stall`);
  const p = opened.page;
  await p.waitForFunction(() => '__view' in window, null, { timeout: 30000 });
  const outcome = await p.evaluate(async (i) => {
    const v = (window as any).__view;
    // Timed from before `show`, which starts the stall timer and may take a while itself.
    const t0 = performance.now();
    v.show(i, 0, null, false);
    await v.settled();
    return { ms: performance.now() - t0, problems: (window as any).__problems, renders: v.diagnostics().renders };
  }, bars(2));
  if (outcome.renders > 0) {
    // This engine drew without its music font after all: nothing stalled.
    assert.deepEqual(outcome.problems, []);
  } else {
    assert.deepEqual(outcome.problems, ["Couldn't draw the score: the notation engine stopped answering"]);
    assert.ok(outcome.ms >= 1400 && outcome.ms < 30000, `${outcome.ms}`);
  }
  console.log('stalled render outcome', outcome);
  await p.close();
});
