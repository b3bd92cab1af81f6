// Fails when an include or an import runs against the layers: each folder may use only
// itself and the folders listed for it below. The engine's C++ lives only under core/
// (plus the host, the tools, the benchmarks and the tests), and its source list names
// every engine source.
//
//   node tests/layers_test.mjs
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// A layer may include or import from the layers listed here, lowest first, and from itself.
const cppLayers = {
  'core/score': [],
  'core/pitch': [],
  'core/notation': ['core/score'],
  'core/file': ['core/score'],
  'core/editor': ['core/score', 'core/pitch'],
  'core/api': ['core/score', 'core/pitch', 'core/notation', 'core/file', 'core/editor'],
};
const tsLayers = {
  base: [],
  view: ['base'],
  files: ['base', 'view'],
  ui: ['base', 'view', 'files'],
  web: ['base', 'ui'],
};
// The only folders where C++ may live.
const cppHomes = ['core', 'host', 'tools', 'bench', 'tests'];

function walk(dir, out = []) {
  for (const entry of readdirSync(join(root, dir), { withFileTypes: true })) {
    const path = `${dir}/${entry.name}`;
    if (entry.isDirectory()) walk(path, out);
    else out.push(path);
  }
  return out;
}

const layerOf = (path, layers) => Object.keys(layers).find((l) => path === l || path.startsWith(`${l}/`));
const isCpp = (path) => /\.(cpp|h)$/.test(path);

const faults = [];

for (const file of walk('core').filter(isCpp)) {
  const from = layerOf(file, cppLayers);
  if (!from) {
    faults.push(`${file}: in no layer (add its folder to the table)`);
    continue;
  }
  for (const [, target] of readFileSync(join(root, file), 'utf8').matchAll(/^#include "([^"]+)"/gm)) {
    const to = layerOf(target, cppLayers);
    if (!to) {
      faults.push(`${file}: includes ${target}, outside the engine`);
    } else if (to !== from && !cppLayers[from].includes(to)) {
      faults.push(`${file}: ${from} may not include ${target}`);
    }
  }
}

const topFolders = readdirSync(root, { withFileTypes: true })
  .filter((e) => e.isDirectory() && !e.name.startsWith('.') && !['node_modules', 'build'].includes(e.name))
  .map((e) => e.name);
for (const folder of topFolders.filter((f) => !cppHomes.includes(f))) {
  for (const file of walk(folder).filter(isCpp)) faults.push(`${file}: C++ outside ${cppHomes.join(', ')}`);
}

for (const folder of Object.keys(tsLayers)) {
  for (const file of walk(folder).filter((f) => /\.m?ts$/.test(f))) {
    const text = readFileSync(join(root, file), 'utf8');
    for (const [, spec] of text.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"](\.[^'"]+)['"]/g)) {
      const target = normalize(join(dirname(file), spec));
      const to = layerOf(target, tsLayers);
      if (!to) {
        faults.push(`${file}: imports ${spec}, outside the page's folders`);
      } else if (to !== folder && !tsLayers[folder].includes(to)) {
        faults.push(`${file}: ${folder} may not import ${relative('.', target)}`);
      }
    }
  }
}

const listed = readFileSync(join(root, 'core/sources.txt'), 'utf8')
  .split('\n')
  .filter((l) => l && !l.startsWith('#'));
const present = walk('core').filter((f) => f.endsWith('.cpp'));
for (const f of present.filter((f) => !listed.includes(f))) faults.push(`${f}: missing from core/sources.txt`);
for (const f of listed.filter((f) => !present.includes(f))) faults.push(`core/sources.txt: ${f} does not exist`);

if (faults.length) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log('layers: every include and import runs down');
