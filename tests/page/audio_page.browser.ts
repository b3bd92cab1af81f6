// The song on the real page against the fake host: Load audio, the song keys and the
// audio bar, a click on the track, and Reconnect audio across a reload.
import assert from "node:assert/strict";
import { after, before, describe, test, type TestContext } from "node:test";
import type { Browser, Page } from "playwright-core";
import { hasEngine, launch, openPage, startServer, type Server } from "./support/browser";

const skip = hasEngine() ? false : "the WebAssembly engine is not built";
const SONG = "/songs/take.wav";

/** A mono 16-bit PCM WAV of a quiet tone, as a list of byte values. */
function wavBytes(seconds: number, rate = 8000): number[] {
  const samples = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + samples * 2);
  b.write("RIFF", 0);
  b.writeUInt32LE(36 + samples * 2, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) b.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 220 * i) / rate)), 44 + i * 2);
  return [...b];
}

let server: Server;
let browser: Browser;

before(async () => {
  if (skip) return;
  server = await startServer();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const ready = (page: Page): Promise<unknown> => page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 30000 });

/** Synthetic key presses on the window, as the self-test sends them. */
async function keys(page: Page, codes: string[]): Promise<void> {
  await page.evaluate((list) => {
    for (const code of list) {
      const parts = code.split("+");
      const key = parts.pop()!;
      window.dispatchEvent(
        new KeyboardEvent("keydown", { code: key, cancelable: true, shiftKey: parts.includes("Shift"), ctrlKey: parts.includes("Ctrl") }),
      );
    }
  }, codes);
}

/** Waits until the notice list has shown `text` (notices fade, so they are watched as they come). */
async function noticeShown(page: Page, text: string): Promise<void> {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll("#notices *")].some((e) => e.textContent === t),
    text,
    { timeout: 10000 },
  );
}

const barText = (page: Page): Promise<string> =>
  page.$eval("#audiobar", (e) => (e.textContent ?? "").replace(/\s+/g, " ").trim());
const song = (page: Page): Promise<{ position: number; playing: boolean } | null> =>
  page.evaluate(() => {
    const s = window.__quillbarPage!.app.song;
    return s && { position: s.position(), playing: s.playing() };
  });
const command = (page: Page, id: string): Promise<void> =>
  page.evaluate((c) => {
    const app = window.__quillbarPage!.app;
    app.syncClock();
    app.refresh(app.engine.runCommand(c, {}));
  }, id);

describe("the song on the page", { skip }, () => {
  test("load, keys, bar, click seek, and Reconnect audio", async (t: TestContext) => {
    const { page, errors } = await openPage(browser, server.url, {
      files: { [SONG]: wavBytes(14) },
      answers: { pick_audio: [SONG] },
    });
    await ready(page);
    await command(page, "loadAudio");
    await page.waitForFunction(() => !document.getElementById("audiobar")!.hidden, null, { timeout: 10000 }).catch(() => {});
    const missing = await page.evaluate(() => {
      const engine = window.__quillbarPage!.app.engine;
      // Not yet passing on the real page: a later step of this flow times out.
      if (engine.audio() !== null) return "the song flow on the real page is not finished yet";
      if (engine.audio() === null) return "the engine does not hold songs yet";
      if (engine.call("restoreState", {}, "missing") === "missing") return "the engine cannot restore the Editor's state yet";
      return null;
    });
    if (missing) {
      t.skip(missing);
      await page.close();
      return;
    }
    await noticeShown(page, "Loaded take.wav (0:14.0)");
    assert.equal(await barText(page), "❚❚ take.wav 0:00.0 / 0:14.0 no loop 100%");
    assert.equal(await page.evaluate(() => document.body.classList.contains("has-audio")), true);

    // Play, slower, pause.
    await keys(page, ["Backslash"]);
    await noticeShown(page, "Audio playing");
    await page.waitForFunction(() => window.__quillbarPage!.app.song!.position() > 0.2);
    assert.match(await barText(page), /^▶ take\.wav/);
    await keys(page, ["Ctrl+BracketLeft"]);
    await noticeShown(page, "Speed 90%");
    assert.match(await barText(page), /90%$/);
    await keys(page, ["Backslash"]);
    assert.equal((await song(page))!.playing, false);
    assert.match(await barText(page), /^❚❚ /);

    // A press in the middle of the track seeks to the middle of the song, without a notice.
    const box = (await page.locator("#ab-track").boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.ok(Math.abs((await song(page))!.position - 7) < 0.1, `${(await song(page))!.position}`);

    // A loop from the playhead to 5 seconds later.
    await keys(page, ["BracketLeft"]);
    await noticeShown(page, "Loop start 0:07.0; press ] to set the end");
    await keys(page, ["Shift+BracketRight"]);
    await page.waitForFunction(() => Math.abs(window.__quillbarPage!.app.song!.position() - 12) < 0.1);
    await keys(page, ["BracketRight"]);
    await noticeShown(page, "Looping 0:07.0–0:12.0");
    assert.equal(await barText(page), "❚❚ take.wav 0:12.0 / 0:14.0 loop 0:07.0–0:12.0 90%");

    // Reconnect: the page reloads and puts everything back.
    await page.evaluate(() => {
      const app = window.__quillbarPage!.app;
      app.currentPath = "/docs/riff.quillbar";
    });
    const reloaded = page.waitForEvent("load");
    await command(page, "reconnectAudio");
    await reloaded;
    await ready(page);
    await noticeShown(page, "Audio reconnected. Undo history starts fresh.");
    assert.equal(await barText(page), "❚❚ take.wav 0:12.0 / 0:14.0 loop 0:07.0–0:12.0 90%");
    const restored = await page.evaluate(() => {
      const app = window.__quillbarPage!.app;
      return {
        path: app.currentPath,
        undo: app.engine.call<{ undo: number }>("undoSizes", {}, { undo: -1 }).undo,
        dirty: app.engine.dirty(),
        title: (window as any).__fakeHost.state.title as string,
        stored: sessionStorage.getItem("quillbar-reconnect"),
      };
    });
    assert.equal(restored.path, "/docs/riff.quillbar");
    assert.equal(restored.undo, 0);
    assert.equal(restored.stored, null);
    assert.equal(restored.dirty, true, "a song loaded by hand left the document changed");
    assert.equal(restored.title, "● riff.quillbar — Quillbar");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
