// The bridge to the native host. The host injects `window.__quillbarHost` with one
// `invoke(name, args)` that answers a Promise, and dispatches its events on the
// window as CustomEvents (for example "close-requested").

export type HostArgs = Record<string, unknown>;

interface HostBridge {
  invoke(name: string, args: HostArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __quillbarHost?: HostBridge;
  }
}

/** Calls a host command. Rejects with the host's error text (always a string). */
export async function invoke(name: string, args: HostArgs = {}): Promise<unknown> {
  const bridge = window.__quillbarHost;
  if (!bridge) throw 'the host is not reachable';
  try {
    return await bridge.invoke(name, args);
  } catch (e) {
    throw errorText(e);
  }
}

/** The text of a failure: the bridge rejects with the host's text, the page throws Errors. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

/** Calls a host command whose failure does not matter (title, dirty flag, queries). */
export async function invokeQuietly(name: string, args: HostArgs = {}): Promise<unknown> {
  try {
    return await invoke(name, args);
  } catch {
    return undefined;
  }
}

/** `read_bytes`: the bridge turns the host's bytes into an ArrayBuffer. */
export async function readBytes(path: string): Promise<Uint8Array> {
  const answer = await invoke('read_bytes', { path });
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  throw 'the host answered no bytes';
}
