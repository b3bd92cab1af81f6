// Whole-file reads and writes behind opaque names. A handle is written through
// createWritable(), which fills a swap file and moves it into place on close(): a write
// that fails half-way leaves the old file as it was. Where there is no handle (no File
// System Access API, or a file picked through a file input) a write downloads the file.
import { errorText } from '../base/host';
import { showNotices } from '../ui/notices';
import { lookUp, parseOpaqueName } from './file_names';

/** The native host's wording (the system's) for what the browser reports. */
export function fileErrorText(e: unknown): string {
  if (e instanceof DOMException) {
    switch (e.name) {
      case 'NotFoundError':
        return 'No such file or directory';
      case 'NotAllowedError':
      case 'SecurityError':
      case 'NoModificationAllowedError':
        return 'Permission denied';
      case 'QuotaExceededError':
        return 'No space left on device';
      case 'TypeMismatchError':
        return 'Is a directory';
      case 'InvalidStateError':
        return 'Stale file handle';
      case 'AbortError':
        return 'Operation canceled';
    }
    return e.message || e.name;
  }
  return errorText(e);
}

export const NOT_FOUND = 'No such file or directory';
const NOT_UTF8 = 'Invalid or incomplete multibyte or wide character';

type Mode = 'read' | 'readwrite';

/**
 * Permission for a handle kept from an earlier page must be asked again; the browser only
 * asks while a key press or click is recent, which the commands that write always follow.
 */
async function allow(handle: FileSystemFileHandle, mode: Mode): Promise<void> {
  const h = handle as FileSystemFileHandle & {
    queryPermission?(d: { mode: Mode }): Promise<PermissionState>;
    requestPermission?(d: { mode: Mode }): Promise<PermissionState>;
  };
  if (!h.queryPermission) return;
  if ((await h.queryPermission({ mode })) === 'granted') return;
  if (h.requestPermission && (await h.requestPermission({ mode })) === 'granted') return;
  throw 'Permission denied';
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const k = await lookUp(path);
  let file: File;
  try {
    if (k?.kind === 'handle') {
      await allow(k.handle, 'read');
      file = await k.handle.getFile();
    } else if (k?.kind === 'file') {
      file = k.file;
    } else {
      throw NOT_FOUND;
    }
    return new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    throw fileErrorText(e);
  }
}

export async function readFileText(path: string): Promise<string> {
  const bytes = await readFileBytes(path);
  try {
    // The bytes as they are, a byte-order mark included, as the window reads them.
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw NOT_UTF8;
  }
}

export async function writeFile(path: string, contents: Blob): Promise<void> {
  const k = await lookUp(path);
  if (k?.kind === 'handle') {
    let stream: FileSystemWritableFileStream | null = null;
    try {
      await allow(k.handle, 'readwrite');
      stream = await k.handle.createWritable();
      await stream.write(contents);
      await stream.close();
    } catch (e) {
      // Dropping the swap file keeps the old file whole.
      await stream?.abort().catch(() => undefined);
      throw fileErrorText(e);
    }
    return;
  }
  const name = k ? (k.kind === 'file' ? k.file.name : k.name) : parseOpaqueName(path)?.name;
  if (!name) throw NOT_FOUND;
  download(name, contents);
}

function download(name: string, contents: Blob): void {
  const url = URL.createObjectURL(contents);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  // The page says "Saved" or "Exported"; this says where the file went, just after.
  const list = document.getElementById('notices');
  if (list) setTimeout(() => showNotices(list, [`Downloaded ${name}`]), 0);
}
