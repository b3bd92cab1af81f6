// Opaque file names: a browser gives the page no paths, so the host hands out names such
// as "web:7/riff.quillbar". The page shows only what follows the last "/" (the file's
// name); the number finds what the host keeps for it: a file handle (kept in IndexedDB,
// so it outlives the page), a file picked through a file input, or only the name to
// download under.
import { FILES, done, inStore } from './idb';

export type Kept =
  { kind: 'handle'; handle: FileSystemFileHandle } | { kind: 'file'; file: File } | { kind: 'download'; name: string };

export function opaqueName(id: number, name: string): string {
  return `web:${id}/${name}`;
}

export function parseOpaqueName(path: string): { id: number; name: string } | null {
  const m = /^web:(\d+)\/(.+)$/.exec(path);
  return m ? { id: Number(m[1]), name: m[2] } : null;
}

const kept = new Map<number, Kept>();
let nextMemoryId = 1;

function nameOf(k: Kept): string {
  return k.kind === 'handle' ? k.handle.name : k.kind === 'file' ? k.file.name : k.name;
}

/** Keeps a handle, file or name and answers the opaque name the page gets for it. */
export async function keep(k: Kept): Promise<string> {
  let id: number;
  try {
    // Handles go into the database whole; a picked file only by name (its bytes stay in this page).
    const record = k.kind === 'handle' ? { handle: k.handle } : { name: nameOf(k) };
    id = Number(await inStore(FILES, 'readwrite', (s) => done(s.add(record))));
  } catch {
    // Without a database (a private window of some browsers) names last as long as the page.
    id = 1_000_000_000 + nextMemoryId++;
  }
  kept.set(id, k);
  return opaqueName(id, nameOf(k));
}

/**
 * The handle whose "folder" (the page's folder of "web:7/riff.quillbar" is "web:7") a
 * save dialog starts in, or null: the browser offers only the folder of a handle it gave.
 */
export async function handleOfFolder(folder: string): Promise<FileSystemFileHandle | null> {
  const m = /^web:(\d+)$/.exec(folder);
  const k = m ? await keptById(Number(m[1])) : null;
  return k?.kind === 'handle' ? k.handle : null;
}

/** What an opaque name stands for, or null when the host knows nothing of it. */
export async function lookUp(path: string): Promise<Kept | null> {
  const parsed = parseOpaqueName(path);
  if (!parsed) return null;
  const k = await keptById(parsed.id);
  // The number names one file: another name beside it (a song looked for in the
  // document's "folder") is not that file.
  if (!k || nameOf(k) !== parsed.name) return null;
  return k;
}

async function keptById(id: number): Promise<Kept | null> {
  let k = kept.get(id) ?? null;
  if (!k) {
    try {
      const record = (await inStore(FILES, 'readonly', (s) => done(s.get(id)))) as
        { handle?: FileSystemFileHandle; name?: string } | undefined;
      if (record?.handle) k = { kind: 'handle', handle: record.handle };
      else if (record?.name) k = { kind: 'download', name: record.name };
    } catch {
      k = null;
    }
    if (k) kept.set(id, k);
  }
  return k;
}
