// Pure parts of the palette: key labels per platform, form titles, wrapping selection.
import { test } from "node:test";
import assert from "node:assert/strict";
import { platformKeyLabel } from "../../ui/palette-keys.js";
import { commandKeyLabel, formTitle, wrapIndex } from "../../ui/palette.js";

test("key labels per platform", () => {
  const cases: [string, string, string][] = [
    // keymap label, mac, windows/linux
    ["Mod+S", "⌘S", "Ctrl+S"],
    ["Mod+Shift+S", "⌘⇧S", "Ctrl+Shift+S"],
    ["Shift+\\", "⇧\\", "Shift+\\"],
    ["Alt+Ctrl+X", "⌥⌃X", "Alt+Ctrl+X"],
    ["Mod+[", "⌘[", "Ctrl+["],
    ["Space", "Space", "Space"],
  ];
  for (const [label, mac, other] of cases) {
    assert.equal(platformKeyLabel(label, "mac"), mac, label);
    assert.equal(platformKeyLabel(label, "windows"), other, label);
    assert.equal(platformKeyLabel(label, "linux"), other, label);
  }
});

test("a command shows its action's first binding, others nothing", () => {
  const keymap = [
    { action: "file.save", code: "KeyS", mod: true, shift: false, alt: false, label: "Mod+S" },
    { action: "file.save", code: "F2", mod: false, shift: false, alt: false, label: "F2" },
    { action: "file.saveAs", code: "KeyS", mod: true, shift: true, alt: false, label: "Mod+Shift+S" },
  ];
  assert.equal(commandKeyLabel({ id: "save", title: "Save", action: "file.save" }, keymap, "mac"), "⌘S");
  assert.equal(commandKeyLabel({ id: "saveAs", title: "Save as…", action: "file.saveAs" }, { bindings: keymap }, "linux"), "Ctrl+Shift+S");
  assert.equal(commandKeyLabel({ id: "tempo", title: "Tempo…" }, keymap, "mac"), "");
  assert.equal(commandKeyLabel({ id: "x", title: "X", action: "" }, keymap, "mac"), "");
});

test("form title drops the ellipsis; selection wraps both ways", () => {
  assert.equal(formTitle("Tempo…"), "Tempo");
  assert.equal(formTitle("Tune one string…"), "Tune one string");
  assert.deepEqual([wrapIndex(0, -1, 5), wrapIndex(4, 1, 5), wrapIndex(2, 1, 5), wrapIndex(0, 1, 0)], [4, 0, 3, 0]);
});
