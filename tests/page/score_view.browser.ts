// The score view on its own, with hand-written score text: caret, selection,
// fingering rows, coalesced renders, print layout, export and playback.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import type { Page } from 'playwright-core';
import type { ScoreViewInput } from '../../base/records';
import type { RunInfo } from '../../view/score_view';
import { openPage, screenshot, useBrowser } from './support/browser';

const HEAD = '\\track "Bass" \\staff {score tabs} \\tuning (G2 D2 A1 E1)\n';
const BAR = '3.4.4 5.4.4 0.3.4 2.3.4';

type Input = ScoreViewInput;

let revision = 0;

/** A view input from the content of each bar, as the engine writes one. */
function input(
  contents: string[],
  fingers: Input['fingers'] = [],
  stack = { above: 0, below: 0 },
  lineBreaks: number[] = [],
): Input {
  const beats: Input['beats'] = [];
  contents.forEach((c, bar) => {
    const n = c.trim() === '' ? 0 : c.split(' ').filter((t) => !t.startsWith('\\') && !/^[a-z]+$/.test(t)).length;
    if (n === 0) beats.push({ bar });
    for (let i = 0; i < n; i++) beats.push({ bar, beat: i });
  });
  const bars = contents.map((c, i) => (i === 0 ? `\\clef F4 ${c}` : c));
  // A context is read without the bar before it: a tie it begins on carries its fret.
  const contexts = contents.map((c, i) => {
    const fret = c.startsWith('-.') ? /^\(?(\d+)\./.exec(contents[i - 1].split(' ').at(-1) ?? '')?.[1] : undefined;
    return `\\ts(4 4) \\ks C \\clef F4 ${fret ? c.replace('-', fret) : c}`;
  });
  return {
    revision: ++revision,
    tex: `${HEAD}${bars.join(' | ')}\n`,
    head: HEAD,
    bars,
    contexts,
    lineBreaks,
    beats,
    fingers,
    fingerStack: stack,
  };
}

function bars(n: number, fingers: Input['fingers'] = [], stack = { above: 0, below: 0 }): Input {
  return input(Array(n).fill(BAR), fingers, stack);
}

/** Positions go through style texts, which keep fewer digits than the engine's numbers. */
function near(actual: number, expected: number): void {
  assert.ok(Math.abs(actual - expected) < 0.01, `${actual} is not ${expected}`);
}

const session = useBrowser();
let page: Page;
let errors: string[];

before(async () => {
  await session.ready();
  ({ page, errors } = await openPage(session.browser, `${session.url}test/score.html`));
  await page.waitForFunction(() => '__view' in window, null, { timeout: 30000 });
});

async function show(
  input: Input,
  cursor: number,
  selection: [number, number] | null = null,
  upper = false,
): Promise<void> {
  await page.evaluate(
    async ([i, c, s, u]) => {
      const v = (window as any).__view;
      v.show(i, c, s, u);
      await v.settled();
    },
    [input, cursor, selection, upper] as const,
  );
}

const diag = (): Promise<any> => page.evaluate(() => (window as any).__view.diagnostics());

/** Real bounds of master bar i and of beat (bar, beat) in voice 0, in surface coordinates. */
function bounds(bar: number, beat?: number): Promise<any> {
  return page.evaluate(
    ([bar, beat]) => {
      const d = (window as any).__view.drawn();
      const mb = d.lookup.findMasterBarByIndex(bar);
      const b = beat === undefined ? null : d.score.tracks[0].staves[0].bars[bar].voices[0].beats[beat];
      const bb = b ? d.lookup.findBeat(b) : null;
      const r = (x: any) => x && { x: x.x, y: x.y, w: x.w, h: x.h };
      return { bar: r(mb.realBounds), line: r(mb.lineAlignedBounds), beat: bb && r(bb.realBounds) };
    },
    [bar, beat] as const,
  );
}

const caretBox = (): Promise<any> =>
  page.evaluate(() => {
    const c = document.querySelector('.caret') as HTMLElement;
    return {
      hidden: c.hidden,
      left: parseFloat(c.style.left),
      top: parseFloat(c.style.top),
      height: parseFloat(c.style.height),
      upper: c.classList.contains('upper'),
    };
  });

test('an empty document shows the caret 8 px into bar 0 over the whole system', async () => {
  await show({ ...input(['r.1']), beats: [] }, 0);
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
  const two = bars(2);
  await show(two, 5);
  const b = await bounds(1, 1);
  near((await caretBox()).left, b.beat.x - 2);
  await show(two, 8, null, true);
  const last = await bounds(1, 3);
  const c = await caretBox();
  near(c.left, last.beat.x + last.beat.w);
  assert.equal(c.upper, true);
  await screenshot(page, 'score-caret-end-upper');
});

test('caret and selection moves do not render again; new content does', async () => {
  const three = bars(3);
  await show(three, 0);
  const before = (await diag()).renders;
  await show(three, 6, [2, 7]);
  await show(three, 7, [2, 9]);
  assert.equal((await diag()).renders, before);
  const boxes = await page.$$eval('.sel-box', (els) => els.map((e) => parseFloat((e as HTMLElement).style.left)));
  const want: number[] = [];
  for (let i = 2; i < 9; i++) want.push((await bounds(Math.floor(i / 4), i % 4)).beat.x);
  assert.equal(boxes.length, want.length);
  boxes.forEach((x, k) => near(x, want[k]));
  await screenshot(page, 'score-selection');
  await page.evaluate(async () => {
    const v = (window as any).__view;
    v.show(null, 8, [1, 3], false);
    await v.settled();
  });
  assert.equal(await page.$$eval('.sel-box', (els) => els.length), 2);
  assert.equal((await diag()).renders, before);
  await show(bars(4), 0);
  assert.equal((await diag()).renders, before + 1);
});

test('a caret after a bar-repeat bar sits 4 px inside its right edge', async () => {
  const repeated = input([BAR, '\\simile simple']);
  await show(repeated, 5);
  const b = await bounds(1);
  near((await caretBox()).left, b.bar.x + b.bar.w - 4);
  // The bar-repeat Entry's selection box is its bar shrunk by 6 at both sides.
  await show(repeated, 5, [4, 5]);
  const box = await page.$eval('.sel-box', (e) => [
    parseFloat((e as HTMLElement).style.left),
    parseFloat((e as HTMLElement).style.width),
  ]);
  near(box[0], b.bar.x + 6);
  near(box[1], b.bar.w - 12);
});

test('fingering rows: numbers above the tab, letters below, padding only when needed', async () => {
  const padding = () => page.evaluate(() => (window as any).__view.runs()[0].padding);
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
    const d = (window as any).__view.drawn();
    const surface = document.querySelector('.score-surface')!.getBoundingClientRect();
    const tabOf = (bar: number, beat: number) => {
      const b = d.score.tracks[0].staves[0].bars[bar].voices[0].beats[beat];
      const all = d.lookup.findBeats(b);
      const low = all.reduce((a: any, c: any) => (c.realBounds.y > a.realBounds.y ? c : a));
      return low.barBounds.visualBounds;
    };
    return {
      tab0: tabOf(0, 1),
      tab1: tabOf(1, 2),
      labels: [...document.querySelectorAll('.qb-finger')].map((e) => {
        const r = e.getBoundingClientRect();
        return {
          text: e.textContent,
          cls: e.className,
          top: r.top - surface.top,
          bottom: r.bottom - surface.top,
          mid: (r.left + r.right) / 2 - surface.left,
        };
      }),
    };
  });
  assert.deepEqual(
    labels.labels.map((l) => `${l.cls}:${l.text}`),
    ['qb-finger lf:2', 'qb-finger lf:4', 'qb-finger rf:i', 'qb-finger rf:m'],
  );
  const [two, four, i, m] = labels.labels;
  const tabTop = labels.tab0.y,
    tabBottom = labels.tab0.y + labels.tab0.h;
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

test('a burst of changes ends on the latest content, each redrawing only the runs at the end', async () => {
  await show(bars(30), 0);
  const before = (await diag()).renders;
  await page.evaluate(
    async (inputs) => {
      const v = (window as any).__view;
      for (const i of inputs) {
        v.show(i, 0, null, false);
        await new Promise((r) => setTimeout(r, 30));
      }
      await v.settled();
    },
    [31, 32, 33, 34, 35, 36, 37, 38, 39, 40].map((n) => bars(n)),
  );
  const rendered = (await diag()).renders - before;
  // Each change touches only the last run or two, never the runs before them (changes
  // that come while a run is drawn are drawn together).
  assert.ok(rendered <= 20, `rendered ${rendered} runs for 10 changes`);
  const drawn = await page.evaluate(async () => {
    const v = (window as any).__view;
    // Bars added out of view are drawn when something needs the whole drawing.
    await v.settledAll();
    return v.drawn().score.tracks[0].staves[0].bars.length;
  });
  assert.equal(drawn, 40);
  assert.equal((await caretBox()).hidden, false);
});

test('runs far from view leave the layout and come back as the view scrolls to them', async () => {
  await show(bars(120), 0);
  await page.evaluate(() => (window as any).__view.settledAll());
  const shown = () =>
    page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('#score .score-run-engine')].map((e) => e.style.display !== 'none'),
    );
  const atTop = await shown();
  assert.equal(atTop[0], true);
  assert.equal(atTop[atTop.length - 1], false);
  await page.evaluate(async () => {
    const score = document.getElementById('score')!;
    score.scrollTop = score.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await (window as any).__view.settled();
  });
  const atEnd = await shown();
  assert.equal(atEnd[0], false);
  assert.equal(atEnd[atEnd.length - 1], true);
  // The caret at the end is placed from the bounds, drawn or not.
  await show(bars(120), 480);
  const last = await bounds(119, 3);
  near((await caretBox()).left, last.beat.x + last.beat.w);
});

// Bars of quarter beats on a four-string bass, some slurred or slid into the next beat.
function randomBar(rnd: () => number): string[] {
  const beats: string[] = [];
  for (let i = 0; i < 4; i++) {
    const s = 1 + Math.floor(rnd() * 4);
    const f = Math.floor(rnd() * 8);
    const r = rnd();
    if (r < 0.1) beats.push('r.4');
    else if (r < 0.25) beats.push(`${f}.${s}{h}.4`);
    else if (r < 0.35) beats.push(`${f}.${s}{sl}.4`);
    else if (r < 0.45) beats.push(`(${f}.${s} ${(f + 2) % 8}.${1 + (s % 4)}).8`, `${f}.${s}.8`);
    else beats.push(`${f}.${s}.4`);
  }
  return beats;
}

/** Every fifth bar starts with a note tied over the barline from the bar before, where it can. */
function tiedIn(bars: string[][]): string[] {
  return bars.map((beats, i) => {
    const string = i % 5 === 3 ? /^\d+\.(\d)/.exec(bars[i - 1][bars[i - 1].length - 1])?.[1] : undefined;
    return (string ? [`-.${string}.4`, ...beats.slice(1)] : beats).join(' ');
  });
}

function seeded(seed: number): () => number {
  return () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
}

/** The shown systems of a view, as the engine drew them (the markup of each system's block). */
async function shownSystems(selector: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel)!;
    return (
      [...root.querySelectorAll<HTMLElement>('.score-run .at-surface > div')]
        .filter((b) => b.style.display !== 'none' && b.querySelector('svg'))
        // Beat groups carry the engine's beat ids, which count per imported text. The
        // engine's sums may run in another order in a run than in one drawing of the whole
        // score: coordinates are compared to a millionth of a pixel.
        .map((b) =>
          b.innerHTML
            .replace(/ class="b\d+"/g, '')
            .replace(/\d+\.\d{7,}/g, (n) => String(Math.round(Number(n) * 1e6) / 1e6)),
        )
    );
  }, selector);
}

/** The view's shown systems are those of a fresh drawing of the same input in one run. */
async function sameAsOneRun(last: Input): Promise<void> {
  const runs = await page.evaluate(async () => {
    const v = (window as any).__view;
    // Runs out of view that edits left stale are drawn first.
    await v.settledAll();
    return v.runs();
  });
  assert.ok(runs.length > 1, 'the score is drawn in several runs');
  const incremental = await shownSystems('#score');
  const whole = await page.evaluate(async (i) => {
    const el = document.createElement('main');
    el.id = 'fresh';
    const width = document.querySelector<HTMLElement>('#score .score-surface')!.clientWidth;
    el.style.cssText = `position:absolute;left:0;top:0;width:${width}px;z-index:-1`;
    document.body.append(el);
    const v = await (window as any).__createScoreView(el, { base: `${location.origin}/`, runBars: Infinity });
    v.show(i, 0, null, false);
    await v.settled();
    return v.runs().length;
  }, last);
  assert.equal(whole, 1);
  const fresh = await shownSystems('#fresh');
  await page.evaluate(() => document.getElementById('fresh')!.remove());
  assert.equal(incremental.length, fresh.length);
  incremental.forEach((svg, k) => assert.equal(svg, fresh[k], `system ${k + 1} differs`));
  assert.deepEqual(errors, []);
}

test('after random edits the drawing equals a fresh drawing of the whole score in one run', async () => {
  const rnd = seeded(7);
  const contents = Array.from({ length: 40 }, () => randomBar(rnd));
  await show(input(tiedIn(contents)), 0);
  for (let step = 0; step < 12; step++) {
    const at = Math.floor(rnd() * contents.length);
    const kind = rnd();
    if (kind < 0.5) contents[at] = randomBar(rnd);
    else if (kind < 0.75) contents.splice(at, 0, randomBar(rnd));
    else if (contents.length > 2) contents.splice(at, 1);
    // Typing at the end: the last run holds several systems and keeps all but the last.
    if (step % 3 === 2) contents.push(randomBar(rnd));
    const fingers = step % 4 === 0 ? [{ ref: { bar: at, beat: 0 }, string: 0, lf: 2 }] : [];
    const next = input(tiedIn(contents), fingers, { above: fingers.length, below: 0 });
    // Some edits land while the drawing of the one before is still under way.
    await page.evaluate(async (i) => {
      const v = (window as any).__view;
      v.show(i, 0, null, false);
      if (Math.random() < 0.5) await v.settled();
    }, next);
  }
  const last = input(tiedIn(contents));
  await show(last, 0);
  await sameAsOneRun(last);
});

test('typing at the end redraws the last system, and the drawing stays as in one run', async () => {
  // Plain notes: no bar begins joined to the one before, so any system can start a run.
  const rnd = seeded(11);
  const plainBar = (): string[] => [0, 1, 2, 3].map(() => `${Math.floor(rnd() * 8)}.${1 + Math.floor(rnd() * 4)}.4`);
  const contents = Array.from({ length: 30 }, plainBar);
  const text = (): string[] => contents.map((b) => b.join(' '));
  await show(input(text()), 0);
  let last = input(text());
  let oneSystem = 0;
  for (let step = 0; step < 10; step++) {
    // A note at a time: the last bar grows to four beats, then a new bar begins.
    const beats = contents[contents.length - 1];
    if (beats.length < 4) beats.push(`${step % 8}.${1 + (step % 4)}.4`);
    else contents.push([`${step % 8}.2.4`]);
    last = input(text());
    await show(last, 0);
    const runs: RunInfo[] = await page.evaluate(() => (window as any).__view.runs());
    if (runs[runs.length - 1].systems === 1) oneSystem++;
  }
  // A new system drawn with the one before it is cut off at the next key.
  assert.ok(oneSystem >= 6, `the last run held one system after ${oneSystem} of 10 keys`);
  await sameAsOneRun(last);
});

/** The first entry of a bar in a view input. */
const entryOf = (i: Input, bar: number): number =>
  Math.max(
    0,
    i.beats.findIndex((b) => b.bar === bar),
  );

const scrollTo = (top: number): Promise<void> =>
  page.evaluate(async (t) => {
    const el = document.getElementById('score')!;
    el.scrollTop = t;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await (window as any).__view.settled();
  }, top);

test('an edit that moves every later bar draws what is in view; the rest waits, then draws as in one run', async () => {
  const contents: string[] = Array.from({ length: 120 }, (_, i) => `${i % 8}.${1 + (i % 4)}.4 5.4.4 0.3.4 2.3.4`);
  const first = input(contents);
  await show(first, entryOf(first, 10));
  await page.evaluate(() => (window as any).__view.settledAll());
  const before = (await diag()).renders;
  // Deleting a beat in bar 10 moves every later entry one beat on.
  const shifted = contents.map((_, i) => (i < 10 ? contents[i] : `${contents[i].split(' ').slice(1).join(' ')} 3.2.4`));
  const edited = input(shifted);
  await show(edited, entryOf(edited, 10));
  const runs: RunInfo[] = await page.evaluate(() => (window as any).__view.runs());
  const drawn = (await diag()).renders - before;
  assert.ok(runs.filter((r) => r.stale).length > runs.length / 2, 'runs out of view are left stale');
  assert.ok(drawn <= 8, `an edit in view drew ${drawn} runs`);
  // Undo: the runs left stale match their content again and stand as they were drawn.
  const beforeUndo = (await diag()).renders;
  const undone = await page.evaluate(
    async ([i, c]) => {
      const v = (window as any).__view;
      v.show(i, c, null, false);
      await v.settled();
      return { renders: v.diagnostics().renders, stale: v.runs().filter((r: RunInfo) => r.stale).length };
    },
    [input(contents), entryOf(first, 10)] as const,
  );
  assert.ok(undone.renders - beforeUndo <= 8, `undo drew ${undone.renders - beforeUndo} runs`);
  assert.equal(undone.stale, 0, 'runs stale after undo');
  await sameAsOneRun(input(contents));
});

test('a dot that ties every later bar over its barline also leaves the runs out of view stale until the view nears them', async () => {
  const plain = (i: number) => `${i % 8}.${1 + (i % 4)}.4 5.4.4 0.3.4 2.3.4`;
  const contents = Array.from({ length: 120 }, (_, i) => plain(i));
  const first = input(contents);
  await show(first, entryOf(first, 10));
  await page.evaluate(() => (window as any).__view.settledAll());
  const before = (await diag()).renders;
  // Each later bar now begins on the tail of the note before it.
  const dotted = contents.map((c, i) =>
    i < 10
      ? c
      : i === 10
        ? `${i % 8}.${1 + (i % 4)}.4{d} 5.4.4 0.3.4 2.3.8`
        : `-.3.8 ${plain(i).replace(/\.4$/, '.8')}`,
  );
  const edited = input(dotted);
  const runs: RunInfo[] = await page.evaluate(
    async ([i, c]) => {
      const v = (window as any).__view;
      v.show(i, c, null, false);
      await v.settled();
      return v.runs();
    },
    [edited, entryOf(edited, 10)] as const,
  );
  const drawn = (await diag()).renders - before;
  assert.ok(runs.filter((r) => r.stale).length > runs.length / 2, 'runs out of view are left stale');
  assert.ok(drawn <= 8, `a dot in view drew ${drawn} runs`);
  await sameAsOneRun(edited);
  // Once keys rest, the stale runs near the view are drawn without anything asking for
  // them; those further down wait until the view comes near.
  const idle = await page.evaluate(
    async ([a, b, c]) => {
      const el = document.createElement('main');
      el.style.cssText = 'position:absolute;left:0;top:0;width:1280px;height:860px;overflow:auto;z-index:-1';
      document.body.append(el);
      const v = await (window as any).__createScoreView(el, { base: `${location.origin}/`, idleAfterMs: 50 });
      const stale = (): number => v.runs().filter((r: RunInfo) => r.stale).length;
      /** Waits until the stale runs stop changing in number for a while. */
      const rest = async (): Promise<number> => {
        let last = -1;
        for (let calm = 0, t0 = performance.now(); calm < 10 && performance.now() - t0 < 60000;) {
          await new Promise((r) => setTimeout(r, 60));
          const now = stale();
          calm = now === last ? calm + 1 : 0;
          last = now;
        }
        return last;
      };
      v.show(a, c, null, false);
      await v.settled();
      v.show(b, c, null, false);
      await v.settled();
      const staleAfterKey = stale();
      const staleLater = await rest();
      el.scrollTop = el.scrollHeight;
      await rest();
      const endStale = v
        .runs()
        .slice(-4)
        .filter((r: RunInfo) => r.stale).length;
      el.remove();
      return { staleAfterKey, staleLater, endStale };
    },
    [first, edited, entryOf(edited, 10)] as const,
  );
  assert.ok(idle.staleLater > 0 && idle.staleLater < idle.staleAfterKey && idle.endStale === 0, JSON.stringify(idle));
});

test('after random shifting edits and scrolling, the drawing equals a fresh drawing in one run', async () => {
  const rnd = seeded(23);
  const contents = Array.from({ length: 90 }, () => randomBar(rnd));
  await show(input(tiedIn(contents)), 0);
  let staleSeen = 0;
  for (let step = 0; step < 14; step++) {
    const at = Math.floor(rnd() * contents.length);
    const kind = rnd();
    // Inserting and deleting beats moves everything after them across the barlines.
    if (kind < 0.35) contents[at].splice(0, 0, `${Math.floor(rnd() * 8)}.2.8`);
    else if (kind < 0.7 && contents[at].length > 1) contents[at].splice(0, 1);
    else if (kind < 0.85) contents.splice(at, 0, randomBar(rnd));
    else if (contents.length > 2) contents.splice(at, 1);
    const next = input(tiedIn(contents));
    // Read in the same task as the pass ends: on a busy machine the idle drawing could
    // otherwise draw the stale runs first.
    const runs: RunInfo[] = await page.evaluate(
      async ([i, c]) => {
        const v = (window as any).__view;
        v.show(i, c, null, false);
        if (Math.random() < 0.7) await v.settled();
        return v.runs();
      },
      [next, entryOf(next, Math.min(at, contents.length - 1))] as const,
    );
    staleSeen += runs.filter((r) => r.stale).length;
    // Scrolling over stale runs draws them where they come into view.
    if (step % 3 === 1) await scrollTo(Math.floor(rnd() * 4000));
  }
  assert.ok(staleSeen > 0, 'some edits left runs out of view stale');
  const last = input(tiedIn(contents));
  await show(last, 0);
  await sameAsOneRun(last);
});

test('the caret brings its whole system into view, with a margin', async () => {
  const long = bars(120);
  await show(long, 0);
  for (const bar of [60, 119, 30]) {
    await show(long, entryOf(long, bar));
    const seen = await page.evaluate((b) => {
      const el = document.getElementById('score')!;
      const overlay = document.querySelector<HTMLElement>('#score .overlay')!;
      const sys = (window as any).__view.drawn().lookup.findMasterBarByIndex(b).staffSystemBounds.realBounds;
      const top = sys.y + overlay.offsetTop - el.scrollTop;
      return { top, bottom: top + sys.h, height: el.clientHeight };
    }, bar);
    assert.ok(seen.top >= 8 && seen.bottom <= seen.height - 8, `bar ${bar}: system at ${JSON.stringify(seen)}`);
  }
});

test('a long score opens on the screen of the caret first, which stays put as the rest draws', async () => {
  await show(bars(2), 0);
  // High notes (ledger lines) in the first bars make the first runs taller than the rest,
  // so the runs not drawn yet stand at a wrong height until they are drawn.
  const high = '17.1.4 19.1.4 21.1.4 19.1.4';
  const long = input(Array.from({ length: 200 }, (_, i) => (i < 16 ? high : BAR)));
  const before = (await diag()).renders;
  await show(long, entryOf(long, 150));
  const opened = await page.evaluate(() => {
    const v = (window as any).__view;
    const el = document.getElementById('score')!;
    const caret = document.querySelector<HTMLElement>('.caret')!;
    return {
      runs: v.runs() as RunInfo[],
      caretHidden: caret.hidden,
      caretInView: caret.getBoundingClientRect().top - el.getBoundingClientRect().top,
      height: el.clientHeight,
    };
  });
  const drawn = (await diag()).renders - before;
  assert.ok(
    !opened.caretHidden && opened.caretInView > 0 && opened.caretInView < opened.height,
    JSON.stringify(opened),
  );
  assert.ok(drawn <= 14, `opening drew ${drawn} runs before the caret's screen`);
  assert.ok(opened.runs.filter((r) => r.stale).length > opened.runs.length / 2, 'runs out of view wait');
  await sameAsOneRun(long);
  const after = await page.evaluate(
    () =>
      document.querySelector<HTMLElement>('.caret')!.getBoundingClientRect().top -
      document.getElementById('score')!.getBoundingClientRect().top,
  );
  assert.ok(Math.abs(after - opened.caretInView) < 1, `the caret moved from ${opened.caretInView} to ${after}`);
});

test('a change past the bars a run shows leaves that run as it is', async () => {
  const contents: string[] = Array(40).fill(BAR);
  // Typed in at the end, so the score is cut into runs of a system or so each.
  for (let n = 8; n <= contents.length; n += 8) await show(input(contents.slice(0, n)), n);
  const runs: RunInfo[] = await page.evaluate(() => (window as any).__view.runs());
  // The run before draws this bar too, but in the system it drops.
  contents[runs[2].start + 1] = '7.4.4 5.4.4 0.3.4 2.3.4';
  const changed = input(contents);
  const before = (await diag()).renders;
  await show(changed, 0);
  assert.equal((await diag()).renders - before, 1);
  await sameAsOneRun(changed);
});

test('the screen below an edit that moves every later bar is drawn as one run, and a key there redraws its system only', async () => {
  const contents = Array.from({ length: 40 }, (_, i) => `${i % 10}.4.4 5.4.4 0.3.4 2.3.4`);
  for (let n = 8; n <= contents.length; n += 8) await show(input(contents.slice(0, n)), n);
  const cut = (await page.evaluate(() => (window as any).__view.runs())).length;
  // A bar put in front moves every bar after it.
  const moved = ['0.4.1', ...contents];
  let before = (await diag()).renders;
  await show(input(moved), 0);
  const merged: RunInfo[] = await page.evaluate(() => (window as any).__view.runs());
  assert.ok((await diag()).renders - before <= 2, `${(await diag()).renders - before} drawings for ${cut} runs`);
  await sameAsOneRun(input(moved));
  // A note changed in the first system of the run of several: the systems after it stay.
  const big = merged.find((r) => r.systems > 2)!;
  assert.ok(big, JSON.stringify(merged));
  moved[big.start] = moved[big.start].replace(/^\d/, '9');
  before = (await diag()).renders;
  await show(input(moved), big.start);
  const after: RunInfo[] = await page.evaluate(() => (window as any).__view.runs());
  assert.equal((await diag()).renders - before, 1);
  assert.ok(
    after.some((r) => r.start > big.start && r.systems === big.systems - 1),
    JSON.stringify(after),
  );
  await sameAsOneRun(input(moved));
});

// Documents as the editor keeps them, with everything that changes how a bar is drawn
// from the bars before it: sections with new signatures and tempo, repeats with endings,
// bar repeats, ties and slurs over barlines.
const note = (string: number, fret: number, more = {}) => ({ string, fret, ...more });
const entry = (notes: object[], duration: number, more = {}) => ({ notes, duration, ...more });

function structured(verses: number, changed = -1): string {
  const entries: object[] = [];
  for (let v = 0; v < verses; v++) {
    const f = v === changed ? 9 : v % 5;
    entries.push(
      entry([note(0, f)], 4, {
        marks: {
          section: {
            label: `Part ${v + 1}`,
            newLine: v % 3 === 2,
            timeSignature: v % 2 ? [3, 4] : [4, 4],
            keySignature: (v % 5) - 2,
            tempo: 90 + v,
          },
        },
      }),
      entry([note(1, 2)], 4),
      entry([note(1, 2, { tied: true })], 2),
      entry([note(2, 3, { tech: ['legato'] })], 2, { marks: { repeatStart: true } }),
      entry([note(2, 5)], 2),
      entry([note(3, 1, { tech: ['slide'] })], 4),
      entry([note(3, 4)], 4, { marks: { ending: 'first', repeatEnd: 2 } }),
      entry([note(0, 7)], 2, { dotted: true, marks: { ending: 'last' } }),
      entry([], 1, { barRepeat: 1 }),
      ...[0, 1, 2, 3].map((i) => entry([note(i, i + f)], 8)),
      entry([note(3, 3)], 2, { dotted: true }),
      entry([note(3, 3, { tied: true })], 4),
    );
  }
  const doc = {
    version: 1,
    timeSignature: [4, 4],
    keySignature: 0,
    tempo: 100,
    pickupTicks: 0,
    tracks: [
      {
        name: 'Bass',
        capo: 0,
        entries,
        tuning: {
          id: 'bass-eadg',
          name: 'Bass EADG',
          instrument: 'bass',
          family: 'Bass EADG',
          strings: [
            ['E', 28],
            ['A', 33],
            ['D', 38],
            ['G', 43],
          ].map(([slot, pitch]) => ({ slot, pitch })),
        },
      },
    ],
  };
  return JSON.stringify({ format: 'quillbar', version: 2, doc });
}

test('sections, signature and tempo changes, repeats and ties over runs draw as in one run', async () => {
  const view = (text: string): Promise<Input> => page.evaluate((t) => (window as any).__engineView(t), text);
  await show(await view(structured(8)), 0);
  // An edit early in the score, then one that shifts every later bar.
  await show(await view(structured(8, 1)), 0);
  const last = await view(structured(9, 1));
  await show(last, 0);
  await screenshot(page, 'score-runs');
  await sameAsOneRun(last);
  // A narrower window lays every run out again at the new width.
  try {
    await page.setViewportSize({ width: 900, height: 860 });
    await page.waitForFunction(
      () =>
        (document.querySelector('#score .score-run-engine') as HTMLElement).style.width ===
        `${document.querySelector<HTMLElement>('#score .score-surface')!.clientWidth}px`,
    );
    await page.evaluate(() => (window as any).__view.settled());
    await sameAsOneRun(last);
  } finally {
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.evaluate(async () => {
      await new Promise((r) => setTimeout(r, 100));
      await (window as any).__view.settled();
    });
  }
});

test('print layout: page width while on, window width after', async () => {
  await show(bars(12), 0);
  await page.evaluate(() => (window as any).__view.beginPrint());
  const width = () =>
    page.evaluate(() => [
      document.body.classList.contains('printing'),
      document.getElementById('score')!.getBoundingClientRect().width,
    ]);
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
  const bytes = await page.evaluate(
    async (i) => Array.from((await (window as any).__view.exportGp(i, 'Untitled')) as Uint8Array).slice(0, 2),
    bars(2),
  );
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

test('playing far from the view draws the bars ahead of the cursor, and the view follows it there', async () => {
  // A long score with the view at its top: the bars far below are not drawn when idle.
  const contents = Array.from({ length: 200 }, (_, i) => `${i % 8}.${1 + (i % 4)}.4 5.4.4 0.3.4 2.3.4`);
  const long = input(contents);
  await show(long, 0);
  await page.evaluate(() => {
    document.getElementById('score')!.scrollTop = 0;
  });
  await page.waitForTimeout(800);
  const runAt = (bar: number) =>
    page.evaluate((b) => {
      const runs = (window as any).__view.runs() as RunInfo[];
      return runs.find((r) => b >= r.start && b < r.start + r.bars)!;
    }, bar);
  assert.equal((await runAt(150)).stale, true, 'bar 150 is not drawn ahead of need');
  assert.equal(
    await page.evaluate((e) => (window as any).__view.togglePlay(e, false, false), entryOf(long, 150)),
    true,
  );
  // The cursor reaches bar 150: its run is drawn, and the view goes there and stays.
  await page.waitForFunction(
    () => {
      const c = document.querySelector<HTMLElement>('.at-cursors > .at-cursor-bar');
      return !!c && !c.hidden && document.getElementById('score')!.scrollTop > 2000;
    },
    null,
    { timeout: 20000 },
  );
  assert.equal((await runAt(150)).stale, false);
  await page.waitForTimeout(600);
  assert.ok(
    await page.evaluate(() => document.getElementById('score')!.scrollTop > 2000),
    'the view stayed with the cursor',
  );
  await page.evaluate(() => (window as any).__view.stop());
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
