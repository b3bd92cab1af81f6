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

/** The text of a failure, whatever shape it arrived in. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && 'message' in e) return String((e as { message: unknown }).message);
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

/** `read_bytes` answers raw bytes; accept the forms a bridge may deliver them in. */
export async function readBytes(path: string): Promise<Uint8Array> {
  const answer = await invoke('read_bytes', { path });
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (typeof answer === 'string') {
    const bin = atob(answer);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw 'the host answered no bytes';
}
