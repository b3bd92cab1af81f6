// Runs every page test under tests/page/: *.test.ts and *.browser.ts are compiled
// with esbuild first, *.test.mjs run as they are; node's test runner runs them all,
// from the repository root. Extra arguments filter the files by name.
import * as esbuild from 'esbuild';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const testRoot = path.join(root, 'tests/page');
const out = path.join(root, 'build/page-tests');
const filters = process.argv.slice(2);

function walk(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
    const p = path.join(dir, d.name);
    return d.isDirectory() ? walk(p) : [p];
  });
}

const wanted = (f) => filters.length === 0 || filters.some((x) => f.includes(x));
const all = walk(testRoot).filter(wanted).sort();
const entries = all.filter((f) => f.endsWith('.test.ts') || f.endsWith('.browser.ts'));
const plain = all.filter((f) => f.endsWith('.test.mjs'));
if (entries.length + plain.length === 0) {
  console.log('no page tests found');
  process.exit(0);
}

fs.rmSync(out, { recursive: true, force: true });
if (entries.length > 0)
  await esbuild.build({
    absWorkingDir: root,
    entryPoints: entries,
    outbase: testRoot,
    outdir: out,
    outExtension: { '.js': '.mjs' },
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    packages: 'external',
    sourcemap: 'inline',
    loader: { '.md': 'text' },
    logLevel: 'warning',
  });
// Script injected into the page before it loads: the stand-in for the native host.
await esbuild.build({
  absWorkingDir: root,
  entryPoints: [path.join(testRoot, 'support/fake_host.ts')],
  outfile: path.join(out, 'fake_host.js'),
  bundle: true,
  platform: 'browser',
  format: 'iife',
  target: 'es2022',
  logLevel: 'warning',
});

// Pages the browser tests open besides the real one: *.harness.ts, bundled for the browser.
const harnesses = walk(testRoot).filter((f) => f.endsWith('.harness.ts'));
if (harnesses.length > 0)
  await esbuild.build({
    absWorkingDir: root,
    entryPoints: harnesses,
    outdir: path.join(out, 'harness'),
    outExtension: { '.js': '.mjs' },
    bundle: true,
    platform: 'browser',
    format: 'esm',
    target: 'es2022',
    loader: { '.md': 'text' },
    logLevel: 'warning',
  });

const compiled = entries.map((f) => path.join(out, path.relative(testRoot, f)).replace(/\.ts$/, '.mjs'));
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...compiled, ...plain], {
  cwd: root,
  stdio: 'inherit',
  env: { ...process.env, QUILLBAR_ROOT: root },
});
process.exit(run.status ?? 1);
