// Serves the web edition (build/web/) as any static web server would, with the page's
// content security policy also sent as a header (the workers and the worklet take theirs
// from their own responses, not from the page's <meta>). Used by `scripts/start.sh --web`
// and by the web edition's browser tests.
//
//   node tools/web_server.mjs [--port 8080] [--dir build/web]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TYPES } from './content_types.mjs';

/** The policy the page's <meta> names. */
export function pagePolicy(dir) {
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  return /http-equiv="Content-Security-Policy" content="([^"]+)"/.exec(html)?.[1] ?? '';
}

/**
 * Serves `dir` on 127.0.0.1:`port` (0: a free port); answers the address and a close().
 * `served(file, bytes)` hears of every file sent (the measurements count a first visit).
 */
export async function serveWeb(dir, port = 0, served = () => {}) {
  const policy = pagePolicy(dir);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    let file = '';
    try {
      file = path.join(dir, decodeURIComponent(url.pathname));
    } catch {
      // a malformed escape names no file
    }
    if (!file.startsWith(dir + path.sep)) file = '';
    else if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('Not found');
        return;
      }
      const headers = {
        'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
        'content-security-policy': policy,
        // Always asked again, so a new build reaches the service worker's update check;
        // an unchanged file then costs a "not modified" and no bytes.
        'cache-control': 'no-cache',
        etag: `"${st.size.toString(36)}-${Math.floor(st.mtimeMs).toString(36)}"`,
      };
      if (req.headers['if-none-match'] === headers.etag) {
        res.writeHead(304, headers);
        res.end();
        return;
      }
      fs.readFile(file, (err, data) => {
        if (err) {
          res.writeHead(404, { 'content-type': 'text/plain' });
          res.end('Not found');
          return;
        }
        res.writeHead(200, headers);
        res.end(data);
        served(file, data.length);
      });
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections();
        server.close(() => r());
      }),
  };
}

// Run as a program (not when a test bundles this file into its own).
const self = fileURLToPath(import.meta.url);
if (path.basename(self) === 'web_server.mjs' && process.argv[1] === self) {
  const arg = (name, fallback) => {
    const i = process.argv.indexOf(name);
    return i > 0 ? process.argv[i + 1] : fallback;
  };
  const dir = path.resolve(arg('--dir', path.join(path.dirname(fileURLToPath(import.meta.url)), '../build/web')));
  const { url } = await serveWeb(dir, Number(arg('--port', '8080')));
  console.log(`Quillbar's web edition is served at ${url} (Ctrl+C stops it)`);
}
