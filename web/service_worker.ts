// The service worker: on install it keeps every file the page needs (page, engines,
// fonts, the notation engine's workers, worklet and SoundFont) in a cache named after
// this build, so the next start needs no network. Requests are answered from the cache
// first; anything else the page fetches (licence texts) is kept once fetched. A new
// build installs beside the old one and drops its cache once active.

declare const PRECACHE: string[];
declare const BUILD: string;

interface ExtendableEvent extends Event {
  waitUntil(p: Promise<unknown>): void;
}
interface FetchEvent extends ExtendableEvent {
  request: Request;
  respondWith(r: Promise<Response>): void;
}
interface WorkerScope {
  location: Location;
  skipWaiting(): Promise<void>;
  clients: { claim(): Promise<void> };
  addEventListener(type: 'install' | 'activate', f: (e: ExtendableEvent) => void): void;
  addEventListener(type: 'fetch', f: (e: FetchEvent) => void): void;
}
const worker = self as unknown as WorkerScope;
const CACHE = `quillbar-${BUILD}`;

worker.addEventListener('install', (e) => {
  e.waitUntil(
    caches
      .open(CACHE)
      .then((c) => c.addAll(PRECACHE))
      .then(() => worker.skipWaiting()),
  );
});

worker.addEventListener('activate', (e) => {
  e.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((n) => n.startsWith('quillbar-') && n !== CACHE).map((n) => caches.delete(n))),
      )
      .then(() => worker.clients.claim()),
  );
});

worker.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== worker.location.origin) return;
  e.respondWith(answer(request));
});

async function answer(request: Request): Promise<Response> {
  const cache = await caches.open(CACHE);
  // The page's address carries the self-test's script: any query is the same page.
  const hit = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
  if (hit) return hit;
  const response = await fetch(request);
  if (response.ok && response.type === 'basic' && !request.headers.has('range'))
    await cache.put(request, response.clone());
  return response;
}
