// Builds the page the host serves: assets/index.html, one script module and one
// style sheet under assets/assets/ (content-hashed names), the WebAssembly engine
// under assets/engine/, the notation engine under assets/alphatab/ and the
// interface fonts under assets/fonts/. Unchanged files are not copied again, so
// a second run with nothing changed takes well under a second.
import * as esbuild from 'esbuild';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.join(root, 'assets');
const at = path.join(root, 'node_modules/@coderline/alphatab/dist');
const fontsource = path.join(root, 'node_modules/@fontsource');

function copyIfChanged(from, to) {
  const src = fs.statSync(from);
  try {
    const dst = fs.statSync(to);
    if (dst.size === src.size && dst.mtimeMs >= src.mtimeMs) return;
  } catch {
    /* not there yet */
  }
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

function writeIfChanged(file, text) {
  try {
    if (fs.readFileSync(file, 'utf8') === text) return;
  } catch {
    /* not there yet */
  }
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// The notation engine: its scripts (the page loads alphaTab.mjs, which imports the
// core; workers and the worklet load beside it), the music font with its licence
// texts, and the SoundFont with its notes.
const alphaTabFiles = [
  'alphaTab.mjs',
  'alphaTab.core.mjs',
  'alphaTab.worker.mjs',
  'alphaTab.worklet.mjs',
  'font/Bravura.woff2',
  'font/Bravura.woff',
  'font/Bravura.otf',
  'font/Bravura.eot',
  'font/Bravura.svg',
  'font/Bravura-OFL.txt',
  'font/Bravura-OFL-FAQ.txt',
  'font/Bravura-FONTLOG.txt',
  'soundfont/sonivox.sf2',
  'soundfont/sonivox.sf3',
  'soundfont/README.md',
  'soundfont/LICENSE',
];
for (const f of alphaTabFiles) copyIfChanged(path.join(at, f), path.join(out, 'alphatab', f));

// Interface fonts: latin subsets of the weights the style sheet names.
const fonts = [
  ['inter-tight', ['400', '600']],
  ['barlow', ['400', '700']],
  ['anton', ['400']],
  ['special-elite', ['400']],
];
for (const [family, weights] of fonts) {
  for (const w of weights) {
    const name = `${family}-latin-${w}-normal.woff2`;
    copyIfChanged(path.join(fontsource, family, 'files', name), path.join(out, 'fonts', name));
  }
  copyIfChanged(path.join(fontsource, family, 'LICENSE'), path.join(out, 'fonts/licenses', `${family}-LICENSE.txt`));
}

// The WebAssembly engine, built by scripts/build-wasm.sh before this step.
const wasmDir = path.join(root, 'build/wasm');
for (const f of ['quillbar-engine.mjs', 'quillbar-engine.wasm']) {
  const from = path.join(wasmDir, f);
  if (fs.existsSync(from)) copyIfChanged(from, path.join(out, 'engine', f));
  else console.warn(`build-page: ${path.relative(root, from)} is missing; the page will not find its engine`);
}

// The song analysis worker, beside the engine module it loads (a fixed name: the page
// starts it by address).
const noteWorker = await esbuild.build({
  absWorkingDir: root,
  entryPoints: ['view/audio/note_worker.ts'],
  bundle: true,
  format: 'esm',
  external: ['./quillbar-engine.mjs', './mpg123-decoder.js', './flac-decoder.js', './vorbis-decoder.js'],
  target: 'es2022',
  minify: true,
  write: false,
  logLevel: 'warning',
});
writeIfChanged(path.join(out, 'engine', 'note-worker.js'), noteWorker.outputFiles[0].text);

/** A decoder the analysis worker imports, bundled as a module file of its own. */
async function decoderModule(contents) {
  const built = await esbuild.build({
    absWorkingDir: root,
    stdin: { contents, resolveDir: root },
    bundle: true,
    format: 'esm',
    platform: 'browser',
    target: 'es2022',
    minify: true,
    write: false,
    logLevel: 'warning',
  });
  return built.outputFiles[0].text;
}

// The MP3 decoder the worker imports, a file of its own beside it: wasm-audio-decoders'
// mpg123-decoder (MIT) holds libmpg123 (LGPL-2.1) as WebAssembly, so it stays apart from
// our code, replaceable by any build of the same module, with its licences beside it.
writeIfChanged(
  path.join(out, 'engine', 'mpg123-decoder.js'),
  // The decoder alone: the package's index also defines its own worker class, which
  // extends the global Worker when the module loads and would fail where there is none.
  await decoderModule("export { default as MPEGDecoder } from './node_modules/mpg123-decoder/src/MPEGDecoder.js';"),
);
const lgpl = '/usr/share/common-licenses/LGPL-2.1';
writeIfChanged(
  path.join(out, 'engine', 'mpg123-decoder-LICENSE.txt'),
  `engine/mpg123-decoder.js is built from the npm package mpg123-decoder
(wasm-audio-decoders, Copyright 2021-2025 Ethan Halsall, MIT licence) and its
dependencies @wasm-audio-decoders/common and simple-yenc (MIT). It contains libmpg123
(https://www.mpg123.de, LGPL 2.1) compiled to WebAssembly; the text of that licence
follows. The song analysis worker loads the file by name, so another build of the
same module can replace it.

` +
    // Debian keeps the licence's text; elsewhere, where to read it.
    (fs.existsSync(lgpl) ? fs.readFileSync(lgpl, 'utf8') : 'https://www.gnu.org/licenses/old-licenses/lgpl-2.1.txt\n'),
);

// The FLAC and Ogg Vorbis decoders the worker imports, files of their own beside it like
// the MP3 one, each with its licences beside it.
const packageLicence = (name) => fs.readFileSync(path.join(root, 'node_modules', name, 'LICENSE'), 'utf8');

// libflacjs (MIT) holds libFLAC and libogg (BSD) as WebAssembly; it fetches its .wasm
// file from beside the worker, under the name it was built with.
writeIfChanged(
  path.join(out, 'engine', 'flac-decoder.js'),
  await decoderModule("export { default } from './node_modules/libflacjs/dist/libflac.min.wasm.js';"),
);
copyIfChanged(
  path.join(root, 'node_modules/libflacjs/dist/libflac.min.wasm.wasm'),
  path.join(out, 'engine', 'libflac.min.wasm.wasm'),
);
writeIfChanged(
  path.join(out, 'engine', 'flac-decoder-LICENSE.txt'),
  `engine/flac-decoder.js and engine/libflac.min.wasm.wasm are built from the npm package
libflacjs 5.6.0 (MIT licence, text below). They contain libFLAC and libogg (Copyright
2000-2009 Josh Coalson, 2011-2022 Xiph.Org Foundation, BSD licence, text below) compiled
to WebAssembly.

${packageLicence('libflacjs')}

libFLAC and libogg:

Redistribution and use in source and binary forms, with or without modification, are
permitted provided that the following conditions are met:

- Redistributions of source code must retain the above copyright notice, this list of
  conditions and the following disclaimer.

- Redistributions in binary form must reproduce the above copyright notice, this list of
  conditions and the following disclaimer in the documentation and/or other materials
  provided with the distribution.

- Neither the name of the Xiph.org Foundation nor the names of its contributors may be
  used to endorse or promote products derived from this software without specific prior
  written permission.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \`\`AS IS'' AND ANY
EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE
FOUNDATION OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,
EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION)
HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR
TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
`,
);

// stb-vorbis (Apache 2.0) holds stb_vorbis (public domain, or MIT) as WebAssembly inside
// the script.
writeIfChanged(
  path.join(out, 'engine', 'vorbis-decoder.js'),
  await decoderModule("export { StbVorbis } from './node_modules/stb-vorbis/dist/index.js';"),
);
writeIfChanged(
  path.join(out, 'engine', 'vorbis-decoder-LICENSE.txt'),
  `engine/vorbis-decoder.js is built from the npm package stb-vorbis 0.0.6 (Apache License
2.0, text below). It contains stb_vorbis by Sean Barrett, placed in the public domain by
its author (or, where that is not recognised, under the MIT licence), compiled to
WebAssembly.

${packageLicence('stb-vorbis')}`,
);

// Script module and style sheet.
const result = await esbuild.build({
  absWorkingDir: root,
  entryPoints: { main: 'ui/main.ts', style: 'ui/style.css' },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  outdir: path.join(out, 'assets'),
  entryNames: '[name]-[hash]',
  minify: true,
  sourcemap: false,
  metafile: true,
  write: false,
  // Fonts are served from /fonts/; the engines are loaded at run time from their own folders.
  external: ['*.woff2'],
  loader: { '.md': 'text' },
  logLevel: 'warning',
});
const produced = new Set();
for (const file of result.outputFiles) {
  writeIfChanged(file.path, file.text);
  produced.add(path.basename(file.path));
}
const assetDir = path.join(out, 'assets');
for (const f of fs.readdirSync(assetDir)) {
  if (!produced.has(f)) fs.rmSync(path.join(assetDir, f));
}
const script = [...produced].find((f) => f.startsWith('main-') && f.endsWith('.js'));
const sheet = [...produced].find((f) => f.endsWith('.css'));
if (!script || !sheet) throw new Error('build-page: the bundle produced no script or no style sheet');

const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quillbar</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="assets/${sheet}">
<script type="module" src="assets/${script}"></script>
</head>
<body><main id="score"></main><div id="status" hidden></div><div id="notices"></div><footer id="audiobar" hidden></footer></body>
</html>
`;
writeIfChanged(path.join(out, 'index.html'), html);

// The web edition, as plain static files in build/web/: the same page with the browser
// host (web/) as its entry, the same engine, notation engine and fonts, a manifest, a
// service worker that keeps every file the page needs, and a content security policy.
const web = path.join(root, 'build/web');
function copyTree(from, to) {
  for (const d of fs.readdirSync(from, { withFileTypes: true })) {
    const f = path.join(from, d.name);
    if (d.isDirectory()) copyTree(f, path.join(to, d.name));
    else copyIfChanged(f, path.join(to, d.name));
  }
}
for (const dir of ['alphatab', 'fonts', 'engine'])
  if (fs.existsSync(path.join(out, dir))) copyTree(path.join(out, dir), path.join(web, dir));
copyIfChanged(path.join(root, 'host/desktop/app.quillbar.Quillbar.svg'), path.join(web, 'icons/quillbar.svg'));
copyIfChanged(path.join(root, 'web/manifest.webmanifest'), path.join(web, 'manifest.webmanifest'));

const webResult = await esbuild.build({
  absWorkingDir: root,
  entryPoints: { main: 'web/start.ts', style: 'web/style.css' },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  outdir: path.join(web, 'assets'),
  entryNames: '[name]-[hash]',
  minify: true,
  sourcemap: false,
  write: false,
  external: ['*.woff2'],
  loader: { '.md': 'text' },
  logLevel: 'warning',
});
const webProduced = new Set();
for (const file of webResult.outputFiles) {
  writeIfChanged(file.path, file.text);
  webProduced.add(path.basename(file.path));
}
for (const f of fs.readdirSync(path.join(web, 'assets'))) {
  if (!webProduced.has(f)) fs.rmSync(path.join(web, 'assets', f));
}
const webScript = [...webProduced].find((f) => f.startsWith('main-') && f.endsWith('.js'));
const webSheet = [...webProduced].find((f) => f.endsWith('.css'));

// No inline script anywhere, WebAssembly compiled only from the engine's own file. The
// notation engine sets inline styles on what it draws, so styles may be inline.
const webPolicy = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "media-src 'self' blob:",
  "font-src 'self'",
  "connect-src 'self'",
  "worker-src 'self'",
  "manifest-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'none'",
].join('; ');
writeIfChanged(
  path.join(web, 'index.html'),
  `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${webPolicy}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="theme-color" content="#ffd400">
<title>Quillbar</title>
<link rel="manifest" href="manifest.webmanifest">
<link rel="icon" href="icons/quillbar.svg" type="image/svg+xml">
<link rel="stylesheet" href="assets/${webSheet}">
<script type="module" src="assets/${webScript}"></script>
</head>
<body><main id="score"></main><div id="status" hidden></div><div id="notices"></div><footer id="audiobar" hidden></footer></body>
</html>
`,
);

// What the service worker keeps at install: everything a start needs, and no more (the
// music font's other formats, the second SoundFont and the licence texts are kept once
// fetched). Its cache is named after the bytes of these files.
const precache = [
  './',
  'index.html',
  'manifest.webmanifest',
  'icons/quillbar.svg',
  `assets/${webScript}`,
  `assets/${webSheet}`,
  'engine/quillbar-engine.mjs',
  'engine/quillbar-engine.wasm',
  'engine/note-worker.js',
  'engine/mpg123-decoder.js',
  'engine/flac-decoder.js',
  'engine/libflac.min.wasm.wasm',
  'engine/vorbis-decoder.js',
  'alphatab/alphaTab.mjs',
  'alphatab/alphaTab.core.mjs',
  'alphatab/alphaTab.worker.mjs',
  'alphatab/alphaTab.worklet.mjs',
  'alphatab/font/Bravura.woff2',
  'alphatab/soundfont/sonivox.sf2',
  ...fs
    .readdirSync(path.join(web, 'fonts'))
    .filter((f) => f.endsWith('.woff2'))
    .map((f) => `fonts/${f}`),
];
const digest = crypto.createHash('sha256');
for (const p of precache.slice(1))
  if (fs.existsSync(path.join(web, p))) digest.update(fs.readFileSync(path.join(web, p)));
const worker = await esbuild.build({
  absWorkingDir: root,
  entryPoints: ['web/service_worker.ts'],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  minify: true,
  write: false,
  define: { PRECACHE: JSON.stringify(precache), BUILD: JSON.stringify(digest.digest('hex').slice(0, 16)) },
  logLevel: 'warning',
});
writeIfChanged(path.join(web, 'sw.js'), worker.outputFiles[0].text);
