// The song's analysis in headless Chromium on the built page: how long a song of
// SECONDS takes to be heard whole, and the longest task the page's own thread ran
// meanwhile (the analysis itself runs in its worker). Prints JSON.
//   node tools/measure/song_notes_chromium.mjs SONG [--assets DIR] [--seek SECONDS]
// With --seek, the playhead is moved there (a click on the audio bar) as soon as the song
// is loaded, and `seekHeardMs` is how long after that the notes there were heard.
// `pageDecodes` counts the songs the page's own decoder decoded (none for WAV and MP3).
// SONG is any song file (WAV, MP3, ...); make a WAV with the pitch measuring script
// (build/measure-pitch/song-4min.wav).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { fakeHostScript, fileUnder, launchChromium, startServer } from '../page_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { values: args, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    assets: { type: 'string', default: path.join(root, 'assets') },
    seek: { type: 'string' },
  },
});
const song = path.resolve(positionals[0]);
// The page's file name keeps the song's extension: the player picks the media type by it.
const name = `/song${path.extname(song)}`;
const server = await startServer((u) =>
  u.pathname === '/__song' ? { file: song } : fileUnder(path.resolve(args.assets), u.pathname),
);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  await page.addInitScript(`window.__fakeHostSeed = ${JSON.stringify({ answers: { pick_audio: [name] } })};`);
  await page.addInitScript({ content: await fakeHostScript(root) });
  await page.goto(server.url);
  await page.waitForFunction(() => !!window.__quillbarPage, null, { timeout: 60000 });
  // The song's bytes into the fake host's files, before anything is timed; as bytes, not
  // as the list of numbers the tests use, which would leave the page a large heap to collect.
  await page.evaluate(async (name) => {
    window.__fakeHost.state.files[name] = new Uint8Array(await (await fetch('/__song')).arrayBuffer());
  }, name);
  const figures = await page.evaluate(
    async (seekTo) => {
      // Reading the file through the fake host is the test's own cost: count from the
      // moment the song is loaded, when the analysis starts.
      let loadedAt = Infinity;
      const tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (e.startTime + e.duration > loadedAt) tasks.push(e);
      }).observe({ type: 'longtask' });
      // Frames the page missed: gaps between animation frames.
      let last = performance.now();
      let worstFrame = 0;
      let running = true;
      const frame = (t) => {
        if (loadedAt === Infinity && window.__quillbarPage.app.engine.audio()) {
          loadedAt = t;
          if (seekTo !== null) setTimeout(seek, 50);
        }
        if (last > loadedAt) worstFrame = Math.max(worstFrame, t - last);
        last = t;
        if (running) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const start = performance.now();
      let seekAt = null;
      let seekHeardMs = null;
      const seek = () => {
        const track = document.getElementById('ab-track');
        const box = track.getBoundingClientRect();
        const x = box.left + (box.width * seekTo) / window.__quillbarPage.app.engine.audio().duration;
        seekAt = performance.now();
        track.dispatchEvent(
          new MouseEvent('mousedown', { button: 0, clientX: x, clientY: box.top + 1, bubbles: true }),
        );
      };
      // Whether a hand-over covers the seek's target: heard spans, or (before them) one "until".
      const covers = (a) => (a.heard ? a.heard.some(([from, to]) => from <= seekTo && seekTo < to) : a.until > seekTo);
      let pageDecodes = 0;
      const decode = BaseAudioContext.prototype.decodeAudioData;
      BaseAudioContext.prototype.decodeAudioData = function (...a) {
        pageDecodes += 1;
        return decode.apply(this, a);
      };
      // What the page's thread spends handing the heard notes to the engine, and on refreshes.
      const app = window.__quillbarPage.app;
      const spent = { songNotesMs: [], songNotesAt: [], refreshMs: [] };
      const songNotes = app.engine.songNotes.bind(app.engine);
      app.engine.songNotes = (a) => {
        const t = performance.now();
        songNotes(a);
        if (seekAt !== null && seekHeardMs === null && covers(a)) seekHeardMs = Math.round(t - seekAt);
        spent.songNotesMs.push(Math.round((performance.now() - t) * 10) / 10);
        spent.songNotesAt.push(Math.round(t - start));
      };
      const refresh = app.refresh.bind(app);
      app.refresh = (...a) => {
        const t = performance.now();
        const r = refresh(...a);
        spent.refreshMs.push(Math.round(performance.now() - t));
        return r;
      };
      window.__quillbarPage.app.input({ command: { id: 'loadAudio', args: {} } });
      const progress = () => document.getElementById('ab-heard');
      await new Promise((resolve) => {
        const check = () => {
          const p = progress();
          if (p && p.hidden && document.querySelectorAll('#note-lane .nl-note').length > 0) resolve();
          else setTimeout(check, 50);
        };
        setTimeout(check, 200);
      });
      running = false;
      return {
        heardSeconds: (performance.now() - start) / 1000,
        loadedAtMs: Math.round(loadedAt - start),
        longTasks: tasks.map((e) => [Math.round(e.startTime - start), Math.round(e.duration)]),
        longestTaskMs: Math.max(0, ...tasks.map((e) => e.duration)),
        handOversAt: spent.songNotesAt,
        worstFrameGapMs: worstFrame,
        handOverMs: Math.max(0, ...spent.songNotesMs),
        handOvers: spent.songNotesMs.length,
        refreshMs: spent.refreshMs,
        seekHeardMs,
        pageDecodes,
      };
    },
    args.seek === undefined ? null : Number(args.seek),
  );
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await browser.close();
  server.close();
}
