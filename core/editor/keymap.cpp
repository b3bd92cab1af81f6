#include "core/editor/keymap.h"

#include <algorithm>

namespace qb {

namespace {

Keymap buildKeymap() {
  Keymap k;
  k.generatedFrom = "KEYMAP.md";
  k.fretKeyTable = {
      {"Backquote", {0, 0}}, {"Digit1", {1, 13}}, {"Digit2", {2, 14}}, {"Digit3", {3, 15}}, {"Digit4", {4, 16}},
      {"Digit5", {5, 17}},   {"Digit6", {6, 18}}, {"Digit7", {7, 19}}, {"Digit8", {8, 20}}, {"Digit9", {9, 21}},
      {"Digit0", {10, 22}},  {"Minus", {11, 23}}, {"Equal", {12, 24}},
  };

  const ModifierMap base = {{"none", "E"}, {"Shift", "A"}, {"Ctrl", "D"}, {"Alt", "G"}};
  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> extra) {
    ModifierMap m = base;
    for (const auto& [combo, slot] : extra) m[combo] = slot;
    return m;
  };
  k.stringModifiers = {
      {"Bass EADG", base},
      {"Bass BEADG", with({{"Shift+Ctrl", "B (low)"}})},
      {"Bass EADGC", with({{"Shift+Alt", "C"}})},
      {"Bass BEADGC", with({{"Shift+Ctrl", "B (low)"}, {"Shift+Alt", "C"}})},
      {"Guitar 6", with({{"Shift+Ctrl", "B"}, {"Shift+Alt", "e"}})},
      {"Guitar 7 (B)", with({{"Shift+Ctrl", "B"}, {"Shift+Alt", "e"}, {"Ctrl+Alt", "B (low)"}})},
      {"8-string",
       with({{"Shift+Ctrl", "B"}, {"Shift+Alt", "e"}, {"Ctrl+Alt", "low 7th"}, {"Shift+Ctrl+Alt", "low 8th"}})},
  };

  // action, label, code, mod, shift (no binding needs Alt)
  struct Row {
    const char* action;
    const char* keys;
    const char* code;
    bool mod;
    bool shift;
  };
  static const Row rows[] = {
      {"entry.rest", "Space", "Space", false, false},
      {"entry.stack", "Return", "Enter", false, false},
      {"entry.repeat", "Shift+Return", "Enter", false, true},
      {"duration.shorter", "Tab", "Tab", false, false},
      {"duration.longer", "Shift+Tab", "Tab", false, true},
      {"entry.dot", ".", "Period", false, false},
      {"entry.tie", "'", "Quote", false, false},
      {"mode.triplet", ";", "Semicolon", false, false},
      {"field.chord", "/", "Slash", false, false},
      {"field.fingering", "f", "KeyF", false, false},
      {"technique.legato", "h", "KeyH", false, false},
      {"technique.slide", "s", "KeyS", false, false},
      {"technique.ghost", "g", "KeyG", false, false},
      {"technique.dead", "x", "KeyX", false, false},
      {"technique.bend", "b", "KeyB", false, false},
      {"technique.vibrato", "v", "KeyV", false, false},
      {"technique.harmonic", "n", "KeyN", false, false},
      {"technique.accent", "a", "KeyA", false, false},
      {"technique.slap", "t", "KeyT", false, false},
      {"technique.pop", "p", "KeyP", false, false},
      {"mode.palmMute", "m", "KeyM", false, false},
      {"mode.letRing", "l", "KeyL", false, false},
      {"technique.enharmonic", "e", "KeyE", false, false},
      {"mode.upperOctave", "Caps Lock", "CapsLock", false, false},
      {"cursor.left", "Left", "ArrowLeft", false, false},
      {"cursor.right", "Right", "ArrowRight", false, false},
      {"note.stringUp", "Up", "ArrowUp", false, false},
      {"note.stringDown", "Down", "ArrowDown", false, false},
      {"select.left", "Shift+Left", "ArrowLeft", false, true},
      {"select.right", "Shift+Right", "ArrowRight", false, true},
      {"select.barLeft", "Mod+Shift+Left", "ArrowLeft", true, true},
      {"select.barRight", "Mod+Shift+Right", "ArrowRight", true, true},
      {"edit.backspace", "Backspace", "Backspace", false, false},
      {"mode.insert", "Mod+I", "KeyI", true, false},
      {"edit.copy", "Mod+C", "KeyC", true, false},
      {"edit.paste", "Mod+V", "KeyV", true, false},
      {"edit.duplicate", "Mod+D", "KeyD", true, false},
      {"structure.barRepeat", "Mod+Shift+D", "KeyD", true, true},
      {"structure.repeat", "Mod+R", "KeyR", true, false},
      {"structure.ending", "Mod+E", "KeyE", true, false},
      {"edit.undo", "Mod+Z", "KeyZ", true, false},
      {"edit.redo", "Mod+Shift+Z", "KeyZ", true, true},
      {"palette.open", "Mod+K", "KeyK", true, false},
      {"field.cancel", "Esc", "Escape", false, false},
      {"file.save", "Mod+S", "KeyS", true, false},
      {"file.saveAs", "Mod+Shift+S", "KeyS", true, true},
      {"file.open", "Mod+O", "KeyO", true, false},
      {"file.new", "Mod+N", "KeyN", true, false},
      {"file.close", "Mod+W", "KeyW", true, false},
      {"file.quit", "Mod+Q", "KeyQ", true, false},
      {"audio.playPause", "\\", "Backslash", false, false},
      {"tab.playFromCursor", "Shift+\\", "Backslash", false, true},
      {"audio.noteFromSong", "Mod+\\", "Backslash", true, false},
      {"audio.loopStart", "[", "BracketLeft", false, false},
      {"audio.loopEnd", "]", "BracketRight", false, false},
      {"audio.back", "Shift+[", "BracketLeft", false, true},
      {"audio.forward", "Shift+]", "BracketRight", false, true},
      {"audio.slower", "Mod+[", "BracketLeft", true, false},
      {"audio.faster", "Mod+]", "BracketRight", true, false},
  };
  for (const Row& r : rows) k.bindings.push_back(Binding{r.action, r.keys, r.code, r.mod, r.shift, false});
  return k;
}

}  // namespace

const FretKey* Keymap::fretKey(const std::string& code) const {
  for (const auto& [c, key] : fretKeyTable)
    if (c == code) return &key;
  return nullptr;
}

const Binding* Keymap::bindingFor(const std::string& action) const {
  for (const Binding& b : bindings)
    if (b.action == action) return &b;
  return nullptr;
}

const Keymap& defaultKeymap() {
  static const Keymap keymap = buildKeymap();
  return keymap;
}

KeyResolution resolveKey(const KeyEvent& event, const Keymap& keymap, const std::string& platform) {
  KeyResolution r;
  if (keymap.fretKey(event.code) && !event.meta) {
    r.type = KeyResolution::Type::Fret;
    r.code = event.code;
    r.shift = event.shift;
    r.ctrl = event.ctrl;
    r.alt = event.alt;
    return r;
  }
  const bool mac = platform == "mac";
  const bool mod = mac ? event.meta : event.ctrl;
  const bool blocker = mac ? event.ctrl : event.meta;
  if (blocker) return r;
  for (const Binding& b : keymap.bindings) {
    if (b.code == event.code && b.mod == mod && b.shift == event.shift && b.alt == event.alt) {
      r.type = KeyResolution::Type::Action;
      r.action = b.action;
      return r;
    }
  }
  // Redo's second key on Windows and Linux, where most editors take Mod+Y for it.
  if (!mac && event.code == "KeyY" && mod && !event.shift && !event.alt) {
    r.type = KeyResolution::Type::Action;
    r.action = "edit.redo";
  }
  return r;
}

bool isLetterCode(const std::string& code) {
  return code.size() == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z';
}

std::string pressedKeyLabel(const KeyEvent& event, const std::string& platform) {
  const bool mac = platform == "mac";
  std::string keys;
  if (mac ? event.meta : event.ctrl) keys += "Mod+";
  if (mac && event.ctrl) keys += "Ctrl+";
  if (event.shift) keys += "Shift+";
  if (event.alt) keys += "Alt+";
  std::string name = event.code;
  if (isLetterCode(name)) name = keys.empty() ? std::string(1, static_cast<char>(name[3] - 'A' + 'a')) : name.substr(3);
  return platformKeyLabel(keys + name, platform);
}

std::string modifierName(bool shift, bool ctrl, bool alt) {
  std::string name;
  auto add = [&](const char* word) {
    if (!name.empty()) name += "+";
    name += word;
  };
  if (shift) add("Shift");
  if (ctrl) add("Ctrl");
  if (alt) add("Alt");
  return name.empty() ? "none" : name;
}

std::string modifierLabel(const std::string& combination) {
  return combination == "none" ? "no modifier" : combination;
}

const std::vector<std::string>& modifierCombinations() {
  static const std::vector<std::string> names = {"none",       "Shift",     "Ctrl",     "Alt",
                                                 "Shift+Ctrl", "Shift+Alt", "Ctrl+Alt", "Shift+Ctrl+Alt"};
  return names;
}

const std::vector<std::string>& modifierCodes() {
  static const std::vector<std::string> codes = {"ShiftLeft",    "ShiftRight", "ControlLeft",
                                                 "ControlRight", "AltLeft",    "AltRight"};
  return codes;
}

const std::vector<std::string>& repeatableActions() {
  static const std::vector<std::string> actions = {
      "cursor.left",     "cursor.right",     "select.left",     "select.right", "select.barLeft",
      "select.barRight", "edit.backspace",   "edit.undo",       "edit.redo",    "note.stringUp",
      "note.stringDown", "duration.shorter", "duration.longer", "audio.back",   "audio.forward"};
  return actions;
}

bool isModifierCode(const std::string& code) {
  const auto& codes = modifierCodes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool isRepeatable(const std::string& action) {
  const auto& actions = repeatableActions();
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::string fretKeyLabel(const std::string& code) {
  if (code == "Backquote") return "`";
  if (code == "Minus") return "-";
  if (code == "Equal") return "=";
  if (code.size() == 6 && code.compare(0, 5, "Digit") == 0) return code.substr(5);
  return "";
}

std::string platformKeyLabel(const std::string& keys, const std::string& platform) {
  if (platform == "mac") {
    std::string out;
    std::size_t start = 0;
    while (true) {
      std::size_t plus = keys.find('+', start);
      // A lone "+" key name would be an empty part followed by another; no binding has one.
      std::string part = keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      if (part == "Mod")
        out += "\u2318";
      else if (part == "Shift")
        out += "\u21E7";
      else if (part == "Alt")
        out += "\u2325";
      else if (part == "Ctrl")
        out += "\u2303";
      else
        out += part;
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    return out;
  }
  std::string out = keys;
  std::size_t at = out.find("Mod");
  if (at != std::string::npos) out.replace(at, 3, "Ctrl");
  return out;
}

ModifierMap modifiersFor(const Keymap& keymap, const ModifierTables& overrides, const std::string& family) {
  auto user = overrides.find(family);
  if (user != overrides.end()) return user->second;
  auto builtIn = keymap.stringModifiers.find(family);
  if (builtIn != keymap.stringModifiers.end()) return builtIn->second;
  return {};
}

}  // namespace qb
