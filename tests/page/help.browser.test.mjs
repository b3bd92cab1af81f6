// The help viewer in a browser: opening, scrolling keys, Esc ending at the viewer,
// clicks beside the panel, and how the guide's Markdown comes out.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { KEYMAP, openFixture } from "./palette-help-fixture.mjs";

let fx;
before(async () => {
  fx = await openFixture();
  await fx.page.evaluate((keymap) => {
    window.log = [];
    window.help = new window.HelpViewer({ keymap, onClose: () => window.log.push("close") });
    // Stands in for the main key handler, installed after the viewer as at start-up:
    // it leaves keys alone while a panel is open and otherwise hands them on (Esc
    // would clear the Editor's selection).
    window.addEventListener(
      "keydown",
      (ev) => {
        if (!window.help.isOpen()) window.log.push(`editor ${ev.code}`);
      },
      true,
    );
  }, KEYMAP);
});
after(async () => {
  await fx?.close();
  assert.deepEqual(fx?.errors ?? [], []);
});

const page = () => fx.page;
const scrollTop = () => page().$eval(".help", (el) => el.scrollTop);

test("open focuses the panel; arrows and Page Down scroll it, Esc closes and goes no further", async () => {
  const p = page();
  assert.equal(await p.isVisible(".help-backdrop"), false);
  await p.evaluate(() => window.help.open());
  assert.equal(await p.evaluate(() => document.activeElement?.className), "help");
  assert.equal(await p.getAttribute(".help", "aria-label"), "User guide");
  assert.equal(await p.textContent(".help-hint"), "Esc to close · arrows and Page Up/Down to scroll");
  await p.keyboard.press("PageDown");
  await p.waitForFunction(() => document.querySelector(".help").scrollTop > 300);
  const afterPage = await scrollTop();
  await p.keyboard.press("ArrowDown");
  await p.waitForFunction((t) => document.querySelector(".help").scrollTop > t, afterPage);
  await p.keyboard.press("PageUp");
  await p.keyboard.press("Escape");
  assert.equal(await p.evaluate(() => window.help.isOpen()), false);
  assert.deepEqual(await p.evaluate(() => window.log), ["close"]);
  // With the viewer closed, keys go on to the main handler again.
  await p.keyboard.press("Escape");
  assert.deepEqual(await p.evaluate(() => window.log), ["close", "editor Escape"]);
});

test("a press beside the panel closes it, one inside does not", async () => {
  const p = page();
  await p.evaluate(() => {
    window.log = [];
    window.help.open();
  });
  await p.click(".help", { position: { x: 30, y: 200 } });
  assert.equal(await p.evaluate(() => window.help.isOpen()), true);
  await p.mouse.click(15, 400);
  assert.equal(await p.evaluate(() => window.help.isOpen()), false);
  assert.deepEqual(await p.evaluate(() => window.log), ["close"]);
});

test("the guide renders: heading spans, escaped bars in cells, a lone backtick as code", async () => {
  const p = page();
  assert.equal(await p.textContent(".help h1"), "Quillbar user guide");
  assert.equal(await p.$$eval(".help h2 > span", (s) => s.length > 10), true);
  // The fret key left of 1 is a code span holding one backtick.
  assert.equal(await p.$eval(".help table td code", (c) => c.textContent), "`");
  const chart = await p.$$eval(".help table:last-of-type tr", (rows) =>
    rows.map((r) => [...r.children].map((c) => c.textContent)),
  );
  assert.deepEqual(chart[1], ["fret key + modifier", "note", "Left/Right", "move", "\\", "play/pause song"]);
  // Escaped bars in a cell stay in it.
  await p.evaluate(() => {
    const h = new window.HelpViewer({ keymap: [], onClose: () => {}, guide: "| a | b |\n|---|---|\n| x \\| y | z |" });
    window.cells = [...document.querySelectorAll(".help")].at(-1).querySelectorAll("td").length + ":" +
      [...document.querySelectorAll(".help")].at(-1).querySelector("td").textContent;
    h.dispose();
  });
  assert.equal(await p.evaluate(() => window.cells), "2:x | y");
});
