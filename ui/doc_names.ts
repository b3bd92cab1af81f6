// Names derived from the current document path, and the texts built from them.
import { fileNameOf } from '../base/paths';
import type { Platform } from '../base/records';

/** `untitled`: the name of a document without a path (an imported score takes its file's). */
export function displayName(currentPath: string | null, untitled = 'Untitled'): string {
  return currentPath === null ? untitled : fileNameOf(currentPath);
}

export function baseName(currentPath: string | null, untitled = 'Untitled'): string {
  const name = displayName(currentPath, untitled);
  return name.endsWith('.quillbar') ? name.slice(0, -'.quillbar'.length) : name;
}

export function windowTitle(dirty: boolean, name: string): string {
  return `${dirty ? '\u25CF ' : ''}${name} \u2014 Quillbar`;
}

export function discardMessage(name: string): string {
  return `"${name}" has unsaved changes. Discard them?`;
}

export function detectPlatform(platformString: string): Platform {
  if (platformString.includes('Mac')) return 'mac';
  if (platformString.includes('Win')) return 'windows';
  return 'linux';
}

/** The settings record from `read_settings`' answer: an object, else empty. */
export function parseSettings(answer: unknown): Record<string, unknown> {
  if (typeof answer !== 'string' || answer === '') return {};
  try {
    const v: unknown = JSON.parse(answer);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}
