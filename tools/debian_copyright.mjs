// Writes the package's machine-readable copyright file: Quillbar itself and every part
// bundled into the program (the notation engine, its music font and sound font, the
// interface fonts), each with the licence text from that part's own licence file.
// usage: node tools/debian_copyright.mjs OUT
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const modules = path.join(root, 'node_modules');
const read = (p) => fs.readFileSync(path.join(root, p), 'utf8');
const version = (pkg) => JSON.parse(read(`node_modules/${pkg}/package.json`)).version;

/** A licence text as a field's continuation lines: one space in, "." for an empty line. */
function block(text) {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, '    ')
    .trim()
    .split('\n')
    .map((line) => (line.trim() === '' ? ' .' : ` ${line.trimEnd()}`))
    .join('\n');
}

/** The copyright lines a licence file names ("Copyright 2020 The Anton Project Authors (…)"). */
function copyrightLines(text, fallback) {
  const lines = text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => /^Copyright\s*(\(c\)|©)?\s*\d/i.test(l))
    // Font licences repeat the line for every font file on one line: the first is enough.
    .map((l) =>
      l
        .replace(/\s+\S+\.ttf:.*$/, '')
        .replace(/^Copyright\s*(\(c\)|©)?\s*/i, '')
        .replace(/\s+/g, ' '),
    );
  return [...new Set(lines)].slice(0, 3).join('\n ') || fallback;
}

const fonts = [
  ['@fontsource/inter-tight', 'Inter Tight'],
  ['@fontsource/anton', 'Anton'],
  ['@fontsource/barlow', 'Barlow'],
  ['@fontsource/special-elite', 'Special Elite'],
];
const licenceOf = (text) =>
  /SIL OPEN FONT LICENSE/i.test(text) ? 'OFL-1.1' : /Apache License/i.test(text) ? 'Apache-2.0' : null;

const paragraphs = [
  [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    'Upstream-Name: Quillbar',
    'Upstream-Contact: the Quillbar authors',
  ],
  ['Files: *', 'Copyright: the Quillbar authors', 'License: Expat'],
  [
    `Comment: alphaTab ${version('@coderline/alphatab')}, the notation engine, served to the window from inside the program`,
    'Files: assets/alphatab/*.mjs',
    'Copyright: Daniel Kuschny and Contributors',
    'License: MPL-2.0',
  ],
  [
    'Comment: the Bravura music font, shipped with alphaTab',
    'Files: assets/alphatab/font/*',
    `Copyright: ${copyrightLines(read('node_modules/@coderline/alphatab/dist/font/Bravura-OFL.txt'), 'Steinberg Media Technologies GmbH')}`,
    'License: OFL-1.1',
  ],
  [
    'Comment: the Sonivox General MIDI sound font, shipped with alphaTab',
    'Files: assets/alphatab/soundfont/*',
    `Copyright: ${copyrightLines(read('node_modules/@coderline/alphatab/dist/soundfont/LICENSE'), 'Sonic Network Inc.')}`,
    'License: Apache-2.0',
  ],
];
const texts = new Map([
  ['Expat', read('LICENSE').replace(/^MIT License\s*\n/, '')],
  ['MPL-2.0', read('node_modules/@coderline/alphatab/LICENSE')],
  ['OFL-1.1', read('node_modules/@coderline/alphatab/dist/font/Bravura-OFL.txt')],
]);
for (const [pkg, name] of fonts) {
  const text = fs.readFileSync(path.join(modules, pkg, 'LICENSE'), 'utf8');
  const licence = licenceOf(text);
  if (!licence) throw new Error(`${pkg}: a licence this script does not know`);
  if (!texts.has(licence)) texts.set(licence, text);
  paragraphs.push([
    `Comment: the interface font ${name} (${pkg} ${version(pkg)})`,
    `Files: assets/fonts/${pkg.split('/')[1]}-*`,
    `Copyright: ${copyrightLines(text, `the ${name} authors`)}`,
    `License: ${licence}`,
  ]);
}
paragraphs.push([
  'Comment: the engine compiled to WebAssembly carries the C and C++ libraries of Emscripten',
  'Files: assets/quillbar-engine.wasm',
  'Copyright: the Quillbar authors\n the LLVM project (libc++, libc++abi)\n the musl libc authors\n Niels Lohmann (JSON for Modern C++)',
  'License: Expat and Apache-2.0 with LLVM exception',
]);
if (!texts.has('Apache-2.0')) throw new Error('no Apache-2.0 text found');
// Debian keeps the Apache licence in common-licenses: the copyright file points there
// (and quotes the sound font's own notice) rather than repeating the text.
texts.set(
  'Apache-2.0',
  read('node_modules/@coderline/alphatab/dist/soundfont/LICENSE').trim() +
    '\n\nOn Debian systems, the complete text of the Apache License, Version 2.0, can be\nfound in "/usr/share/common-licenses/Apache-2.0".',
);
for (const [name, text] of texts) paragraphs.push([`License: ${name}\n${block(text)}`]);
paragraphs.push([
  'License: Apache-2.0 with LLVM exception',
  ' The Apache License 2.0 above, with this exception:',
  ' .',
  ' As an exception, if, as a result of your compiling your source code, portions',
  ' of this Software are embedded into an Object form of such source code, you',
  ' may redistribute such embedded portions in such Object form without complying',
  ' with the conditions of Sections 4(a), 4(b) and 4(d) of the License.',
]);

const out = process.argv[2];
if (!out) throw new Error('usage: node tools/debian_copyright.mjs OUT');
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, paragraphs.map((p) => p.join('\n')).join('\n\n') + '\n');
