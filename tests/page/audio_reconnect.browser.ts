// "Reconnect audio" across a real reload of the page: the snapshot goes through
// session storage, the song is read again through the host and put back where it was.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import * as esbuild from "esbuild";
import { chromium, type Browser, type Page } from "playwright-core";

const root = process.env.QUILLBAR_ROOT ?? process.cwd();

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
  for (let i = 0; i < samples; i++) b.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 330 * i) / rate)), 44 + i * 2);
  return [...b];
}

let browser: Browser;
let server: http.Server;
let url: string;
let fakeHost: string;

const bundle = async (entry: string): Promise<string> =>
  (
    await esbuild.build({
      absWorkingDir: root,
      entryPoints: [entry],
      bundle: true,
      format: "iife",
      target: "es2022",
      write: false,
      logLevel: "warning",
    })
  ).outputFiles[0]!.text;

before(async () => {
  const script = await bundle("tests/page/audio_reconnect_page.ts");
  fakeHost = await bundle("tests/page/support/fake_host.ts");
  const html =
    '<!doctype html><html><head><meta charset="utf-8"><script src="/page.js"></script></head><body>' +
    '<main id="score"></main><div id="status" hidden></div><div id="notices"></div><footer id="audiobar" hidden></footer></body></html>';
  server = http.createServer((req, res) => {
    const js = req.url === "/page.js";
    res.writeHead(200, { "content-type": js ? "text/javascript" : "text/html; charset=utf-8" });
    res.end(js ? script : html);
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
  });
});

after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  await new Promise((r) => server?.close(r));
});

const SONG = "/songs/take.wav";

async function reconnect(page: Page): Promise<void> {
  const loaded = page.waitForEvent("load");
  await page.evaluate(() => void setTimeout(() => (window as any).audioPage.reconnect(), 0));
  await loaded;
}

test("reconnect brings back the document state, the song and its position", async () => {
  const page = await browser.newPage();
  await page.addInitScript(`window.__fakeHostSeed = ${JSON.stringify({ files: { [SONG]: wavBytes(6) } })};`);
  await page.addInitScript(fakeHost);
  await page.goto(url);
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), false, "nothing to restore at first");

  // Work on a document with a song, then reconnect.
  assert.deepEqual(await page.evaluate((song) => (window as any).audioPage.side().songs.loadSong(song), SONG), { ok: true });
  await page.evaluate(() => {
    const p = (window as any).audioPage;
    Object.assign(p.editor, { entries: 5, cursor: 3, duration: 8, metronome: true, tuplet: 5, undo: 4 });
    p.app.currentPath = "/docs/riff.quillbar";
    p.side().player.play(1);
  });
  await page.waitForFunction(() => (window as any).audioPage.side().player.position() > 1.2);
  await page.evaluate(() => {
    const player = (window as any).audioPage.side().player;
    player.pause();
    player.seek(3.25);
  });
  await reconnect(page);

  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), true);
  const after = await page.evaluate(() => {
    const p = (window as any).audioPage;
    const e = p.editor;
    return {
      notices: p.notices,
      editor: { cursor: e.cursor, duration: e.duration, metronome: e.metronome, tuplet: e.tuplet, triplet: e.triplet, dirty: e.dirty, undo: e.undo },
      path: p.app.currentPath,
      position: p.side().player.position(),
      playing: p.side().player.playing(),
      song: e.audio && e.audio.path,
      bar: p.bar(),
      left: sessionStorage.getItem("quillbar-reconnect"),
    };
  });
  assert.deepEqual(after.notices, ["Loaded take.wav (0:06.0)", "Audio reconnected. Undo history starts fresh."]);
  assert.deepEqual(after.editor, { cursor: 3, duration: 8, metronome: true, tuplet: 5, triplet: false, dirty: true, undo: 0 });
  assert.equal(after.path, "/docs/riff.quillbar");
  assert.equal(after.song, SONG);
  assert.ok(Math.abs(after.position - 3.25) < 0.01, `${after.position}`);
  assert.equal(after.playing, false);
  assert.match(after.bar ?? "", /take\.wav0:03\.2 \/ 0:06\.0/);
  assert.equal(after.left, null);

  // The snapshot is read once: another reload starts plainly.
  await page.reload();
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), false);

  // A song that has gone meanwhile: the rest is restored without it.
  await page.evaluate((song) => (window as any).audioPage.side().songs.loadSong(song), SONG);
  await page.evaluate(() => Object.assign((window as any).audioPage.editor, { entries: 2, cursor: 9 }));
  await reconnect(page);
  await page.evaluate((song) => delete (window as any).__fakeHost.state.files[song], SONG);
  assert.equal(await page.evaluate(() => (window as any).audioPage.start()), true);
  const gone = await page.evaluate(() => {
    const p = (window as any).audioPage;
    return { notices: p.notices, cursor: p.editor.cursor, song: p.editor.audio, hidden: document.getElementById("audiobar")!.hidden };
  });
  assert.deepEqual(gone, {
    notices: ["Couldn't reload the song take.wav", "Audio reconnected. Undo history starts fresh."],
    cursor: 2,
    song: null,
    hidden: true,
  });
  await page.close();
});
