/*
 * Binds key combinations to editor calls in one table fixed at compile time, and hands it out
 * whole, by id or as the held-key flag of one id. Resolving a key press scans the rows by code,
 * Mod and Shift and yields an id; looking that id up leads back to the row, whose handler takes
 * the editor to act on. Compile-time checks keep ids and key combinations unique, so the order of
 * the rows does not affect which one matches. The handlers capture nothing, so what they change
 * lives in the editor they are given.
 */
#include "core/editor/key_actions.h"

#include "core/editor/editor.h"

namespace qb {

namespace {

using E = Editor&;
// These names only make the columns of the table readable. Mod, Shift and Repeats are the same
// value, true, so the compiler cannot tell when one stands in another's column: Repeats written in
// the Shift place would bind the shifted key instead. Keep the order of the KeyAction members:
// mod, shift, repeatable.
constexpr bool Mod = true;
constexpr bool Shift = true;
constexpr bool Repeats = true;
// Fills a flag column that is off, so that each row still gives its flags by position.
constexpr bool _ = false;

// id, key label, key code, Mod, Shift, held key repeats, what it does (no key needs Alt)
// clang-format off
constexpr KeyAction kActions[] = {
    {"entry.rest", "Space", "Space", _, _, _, [](E e) { e.enterRest(); }},
    {"entry.stack", "Return", "Enter", _, _, _, [](E e) { e.stack(); }},
    {"entry.repeat", "Shift+Return", "Enter", _, Shift, _, [](E e) { e.repeatLast(); }},
    {"duration.shorter", "Tab", "Tab", _, _, Repeats, [](E e) { e.shorter(); }},
    {"duration.longer", "Shift+Tab", "Tab", _, Shift, Repeats, [](E e) { e.longer(); }},
    {"entry.dot", ".", "Period", _, _, _, [](E e) { e.dot(); }},
    {"entry.tie", "'", "Quote", _, _, _, [](E e) { e.tie(); }},
    {"mode.triplet", ";", "Semicolon", _, _, _, [](E e) { e.toggleTriplet(); }},
    {"field.chord", "/", "Slash", _, _, _, [](E e) { e.openChordField(); }},
    {"field.fingering", "f", "KeyF", _, _, _, [](E e) { e.openFingeringField(); }},
    {"technique.legato", "h", "KeyH", _, _, _, [](E e) { e.toggleTechnique("legato"); }},
    {"technique.slide", "s", "KeyS", _, _, _, [](E e) { e.toggleTechnique("slide"); }},
    {"technique.ghost", "g", "KeyG", _, _, _, [](E e) { e.toggleTechnique("ghost"); }},
    {"technique.dead", "x", "KeyX", _, _, _, [](E e) { e.toggleTechnique("dead"); }},
    {"technique.bend", "b", "KeyB", _, _, _, [](E e) { e.toggleTechnique("bend"); }},
    {"technique.vibrato", "v", "KeyV", _, _, _, [](E e) { e.toggleTechnique("vibrato"); }},
    {"technique.harmonic", "n", "KeyN", _, _, _, [](E e) { e.toggleTechnique("harmonic"); }},
    {"technique.accent", "a", "KeyA", _, _, _, [](E e) { e.toggleTechnique("accent"); }},
    {"technique.slap", "t", "KeyT", _, _, _, [](E e) { e.toggleTechnique("slap"); }},
    {"technique.pop", "p", "KeyP", _, _, _, [](E e) { e.toggleTechnique("pop"); }},
    {"mode.palmMute", "m", "KeyM", _, _, _, [](E e) { e.toggle(e.modes.palmMute, "Palm mute"); }},
    {"mode.letRing", "l", "KeyL", _, _, _, [](E e) { e.toggle(e.modes.letRing, "Let ring"); }},
    {"technique.enharmonic", "e", "KeyE", _, _, _, [](E e) { e.flipSpelling(); }},
    // The key path has already followed Caps Lock.
    {"mode.upperOctave", "Caps Lock", "CapsLock", _, _, _, [](E) {}},
    {"cursor.left", "Left", "ArrowLeft", _, _, Repeats, [](E e) { e.cursorLeft(); }},
    {"cursor.right", "Right", "ArrowRight", _, _, Repeats, [](E e) { e.cursorRight(); }},
    {"note.stringUp", "Up", "ArrowUp", _, _, Repeats, [](E e) { e.moveString(+1); }},
    {"note.stringDown", "Down", "ArrowDown", _, _, Repeats, [](E e) { e.moveString(-1); }},
    {"select.left", "Shift+Left", "ArrowLeft", _, Shift, Repeats, [](E e) { e.selectLeft(); }},
    {"select.right", "Shift+Right", "ArrowRight", _, Shift, Repeats, [](E e) { e.selectRight(); }},
    {"select.barLeft", "Mod+Shift+Left", "ArrowLeft", Mod, Shift, Repeats, [](E e) { e.selectBarLeft(); }},
    {"select.barRight", "Mod+Shift+Right", "ArrowRight", Mod, Shift, Repeats, [](E e) { e.selectBarRight(); }},
    {"edit.backspace", "Backspace", "Backspace", _, _, Repeats, [](E e) { e.backspace(); }},
    {"edit.delete", "Delete", "Delete", _, _, Repeats, [](E e) { e.deleteForward(); }},
    {"mode.insert", "Mod+I", "KeyI", Mod, _, _, [](E e) { e.toggle(e.modes.insertMode, "Insert mode"); }},
    {"edit.copy", "Mod+C", "KeyC", Mod, _, _, [](E e) { e.copy(); }},
    {"edit.paste", "Mod+V", "KeyV", Mod, _, _, [](E e) { e.paste(); }},
    {"edit.duplicate", "Mod+D", "KeyD", Mod, _, _, [](E e) { e.duplicate(); }},
    {"structure.barRepeat", "Mod+Shift+D", "KeyD", Mod, Shift, _, [](E e) { e.addBarRepeat(); }},
    {"structure.repeat", "Mod+R", "KeyR", Mod, _, _, [](E e) { e.openRepeat(); }},
    {"structure.ending", "Mod+E", "KeyE", Mod, _, _, [](E e) { e.toggleEnding(); }},
    {"edit.undo", "Mod+Z", "KeyZ", Mod, _, Repeats, [](E e) { e.undo(); }},
    {"edit.redo", "Mod+Shift+Z", "KeyZ", Mod, Shift, Repeats, [](E e) { e.redo(); }},
    {"palette.open", "Mod+K", "KeyK", Mod, _, _, [](E e) { e.effect("palette"); }},
    {"field.cancel", "Esc", "Escape", _, _, _, [](E e) { e.cancel(); }},
    {"file.save", "Mod+S", "KeyS", Mod, _, _, [](E e) { e.effect(Effect::save(false)); }},
    {"file.saveAs", "Mod+Shift+S", "KeyS", Mod, Shift, _, [](E e) { e.effect(Effect::save(true)); }},
    {"file.open", "Mod+O", "KeyO", Mod, _, _, [](E e) { e.effect("open"); }},
    {"file.new", "Mod+N", "KeyN", Mod, _, _, [](E e) { e.effect("new"); }},
    {"file.close", "Mod+W", "KeyW", Mod, _, _, [](E e) { e.effect("close"); }},
    {"file.quit", "Mod+Q", "KeyQ", Mod, _, _, [](E e) { e.effect("quit"); }},
    {"audio.playPause", "\\", "Backslash", _, _, _, [](E e) { e.playPause(); }},
    {"tab.playFromCursor", "Shift+\\", "Backslash", _, Shift, _, [](E e) { e.playFromCursor(); }},
    {"audio.noteFromSong", "Mod+\\", "Backslash", Mod, _, _, [](E e) { e.noteFromSong(); }},
    {"audio.loopStart", "[", "BracketLeft", _, _, _, [](E e) { e.setLoopPoint(true); }},
    {"audio.loopEnd", "]", "BracketRight", _, _, _, [](E e) { e.setLoopPoint(false); }},
    {"audio.back", "Shift+[", "BracketLeft", _, Shift, Repeats, [](E e) { e.skip(-5); }},
    {"audio.forward", "Shift+]", "BracketRight", _, Shift, Repeats, [](E e) { e.skip(+5); }},
    {"audio.slower", "Mod+[", "BracketLeft", Mod, _, _, [](E e) { e.changeSpeed(-10); }},
    {"audio.faster", "Mod+]", "BracketRight", Mod, _, _, [](E e) { e.changeSpeed(+10); }},
};
// clang-format on

constexpr bool everyActionRuns() {
  // The run member defaults to null, so a row that stops before its handler would still compile
  // without this test.
  for (const KeyAction& a : kActions)
    if (!a.run) return false;
  return true;
}
// Turns a missing handler into a build error, so code that gets a row from this table can call run
// without a null test. A key whose work is done elsewhere still needs a handler, which is why the
// Caps Lock row has an empty one.
static_assert(everyActionRuns(), "every key action needs a handler");

// One row per id, one action per key: a second row would never be reached.
constexpr bool eachIdAndKeyOnce() {
  const std::size_t n = sizeof kActions / sizeof kActions[0];
  // The inner loop stops below i, so each pair of rows is compared once and no row is compared
  // with itself.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const KeyAction& a = kActions[i];
      const KeyAction& b = kActions[j];
      if (a.id == b.id) return false;
      // The code and both modifiers must agree for two rows to clash. Enter alone and Enter with
      // Shift are different keys, so entry.stack and entry.repeat can stand side by side. The
      // repeat flag plays no part, since it does not help to choose a row.
      if (a.code == b.code && a.mod == b.mod && a.shift == b.shift) return false;
    }
  return true;
}
// Lookups by id and by key stop at the first match, and this check is what makes that match the
// only one.
static_assert(eachIdAndKeyOnce(), "each action id and each key belong to one row");

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run of the program and
// nothing is copied.
std::span<const KeyAction> keyActions() { return kActions; }

// The pointer leads into the constant table, so callers may keep it and must not free it. The scan
// is linear and compares the whole id, including case.
const KeyAction* findKeyAction(std::string_view id) {
  for (const KeyAction& a : kActions)
    if (a.id == id) return &a;
  return nullptr;
}

// An id without a row counts as not repeatable, so callers need not check it first. For example,
// edit.undo gives true, while edit.paste and an unknown id both give false.
bool isRepeatable(std::string_view id) {
  const KeyAction* a = findKeyAction(id);
  return a && a->repeatable;
}

}  // namespace qb
