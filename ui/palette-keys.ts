// Key bindings as the page receives them from the engine's `keymap` call, and the
// few helpers the floating panels (palette, help viewer) need: finding an action's
// key, matching a key press against it, and showing a key label per platform.

export type Platform = "mac" | "windows" | "linux";

/** One binding of the keymap. The label may arrive as `label` or `keys`. */
export interface KeyBinding {
  action: string;
  code: string;
  mod?: boolean;
  shift?: boolean;
  alt?: boolean;
  label?: string;
  keys?: string;
}

/** The engine answers either the bindings alone or a record holding them. */
export type KeymapInput = readonly KeyBinding[] | { bindings: readonly KeyBinding[] };

export function bindingsOf(keymap: KeymapInput): readonly KeyBinding[] {
  return Array.isArray(keymap) ? (keymap as readonly KeyBinding[]) : (keymap as { bindings: readonly KeyBinding[] }).bindings ?? [];
}

/** The first binding of an action, as every lookup by action takes it. */
export function bindingFor(keymap: KeymapInput, action: string): KeyBinding | undefined {
  return bindingsOf(keymap).find((b) => b.action === action);
}

/** The first binding of an action that needs no modifier: the panels' own keys. */
export function plainBindingFor(keymap: KeymapInput, action: string): KeyBinding | undefined {
  return bindingsOf(keymap).find((b) => b.action === action && !b.mod && !b.shift && !b.alt);
}

/** The label of an action's key as the keymap writes it ("Mod+Shift+S"), or "". */
export function keymapLabel(keymap: KeymapInput, action: string): string {
  const b = bindingFor(keymap, action);
  return b?.label ?? b?.keys ?? "";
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

const MAC_SYMBOLS: Record<string, string> = { Mod: "⌘", Shift: "⇧", Alt: "⌥", Ctrl: "⌃" };

/**
 * A keymap label as the platform writes it: Mac symbols run together on a Mac
 * (Mod+Shift+S is ⌘⇧S), elsewhere the command modifier is Ctrl (Ctrl+Shift+S).
 */
export function platformKeyLabel(label: string, platform: Platform): string {
  if (platform === "mac") return label.split("+").map((part) => MAC_SYMBOLS[part] ?? part).join("");
  return label.replace("Mod", "Ctrl");
}
