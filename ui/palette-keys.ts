// The few keymap helpers the floating panels (palette, help viewer) need: finding an
// action's plain key and matching a key press against it. Labels come from the engine,
// already written for the platform.
import type { KeyBinding } from '../base/records';

/** The first binding of an action that needs no modifier: the panels' own keys. */
export function plainBindingFor(keymap: readonly KeyBinding[], action: string): KeyBinding | undefined {
  return keymap.find((b) => b.action === action && !b.mod && !b.shift && !b.alt);
}

/** The modifier state of a key press, as far as matching a plain key is concerned. */
export interface KeyPress {
  code: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** True when the press is the binding's key with no modifier held. */
export function isPlainKey(ev: KeyPress, binding: KeyBinding | undefined, fallbackCode: string): boolean {
  const code = binding?.code ?? fallbackCode;
  return ev.code === code && !ev.shiftKey && !ev.ctrlKey && !ev.altKey && !ev.metaKey;
}
