/*
 * Decides what a key press means and writes keys and modifiers as text. A press is tried first as
 * a fret key, with Shift, Ctrl and Alt passed on to choose a string, and only then against the
 * action table. The string maps are keyed by combination names such as "Shift+Alt", so the
 * function that builds those names and the tables that use them must spell them alike. The
 * built-in tables are made once and shared read-only.
 */
#include "core/editor/keymap.h"

#include "core/editor/key_actions.h"

#include <algorithm>

namespace qb {

namespace {

Keymap buildKeymap() {
  Keymap k;
  // The second number is the first plus 12, one octave higher: Digit5 gives 5 or 17. Backquote
  // stays at 0 in both, as the open string.
  k.fretKeyTable = {
      {"Backquote", {0, 0}}, {"Digit1", {1, 13}}, {"Digit2", {2, 14}}, {"Digit3", {3, 15}}, {"Digit4", {4, 16}},
      {"Digit5", {5, 17}},   {"Digit6", {6, 18}}, {"Digit7", {7, 19}}, {"Digit8", {8, 20}}, {"Digit9", {9, 21}},
      {"Digit0", {10, 22}},  {"Minus", {11, 23}}, {"Equal", {12, 24}},
  };

  const ModifierMap base = {{"none", "E"}, {"Shift", "A"}, {"Ctrl", "D"}, {"Alt", "G"}};
  // Copies the four base slots and adds or replaces the given combinations, so base itself stays
  // unchanged for the next family.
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

  return k;
}

}  // namespace

// The pointer leads into this keymap's own table and holds only while that table is unchanged.
const FretKey* Keymap::fretKey(const std::string& code) const {
  for (const auto& [c, key] : fretKeyTable)
    if (c == code) return &key;
  return nullptr;
}

const Keymap& defaultKeymap() {
  static const Keymap keymap = buildKeymap();
  return keymap;
}

KeyResolution resolveKey(const KeyEvent& event, const Keymap& keymap, const std::string& platform) {
  KeyResolution r;
  // Fret keys come before actions because Ctrl and Alt choose strings here. Ctrl+3 is therefore a
  // fret press on every platform, and an action row on a fret key could be reached only with meta
  // held.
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
  // This is the command key of the other platform. Without the early return, Ctrl+S on a Mac would
  // have mod false and run technique.slide, the plain S action.
  const bool blocker = mac ? event.ctrl : event.meta;
  if (blocker) return r;
  for (const KeyAction& a : keyActions()) {
    // Modifiers must match exactly, so Mod+Shift+Z finds edit.redo and never edit.undo. Alt rules
    // out each row.
    if (a.code == event.code && a.mod == mod && a.shift == event.shift && !event.alt) {
      r.type = KeyResolution::Type::Action;
      r.action = a.id;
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
  // Elsewhere Ctrl has already been written as Mod, so it is added only on a Mac.
  if (mac && event.ctrl) keys += "Ctrl+";
  if (event.shift) keys += "Shift+";
  if (event.alt) keys += "Alt+";
  std::string name = event.code;
  // A letter pressed alone is shown in lower case, KeyQ as "q"; after a modifier it keeps its
  // capital, as in "Ctrl+J".
  if (isLetterCode(name)) name = keys.empty() ? std::string(1, static_cast<char>(name[3] - 'A' + 'a')) : name.substr(3);
  return platformKeyLabel(keys + name, platform);
}

// The fixed order Shift, Ctrl, Alt is part of the map keys: "Ctrl+Shift" would find no slot.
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

bool isModifierCode(const std::string& code) {
  const auto& codes = modifierCodes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string fretKeyLabel(const std::string& code) {
  if (code == "Backquote") return "`";
  if (code == "Minus") return "-";
  if (code == "Equal") return "=";
  // The length test lets exactly one character follow "Digit", so Digit0 gives "0".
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

// The result is a copy, so changing it affects neither the overrides nor the keymap.
ModifierMap modifiersFor(const Keymap& keymap, const ModifierTables& overrides, const std::string& family) {
  auto user = overrides.find(family);
  if (user != overrides.end()) return user->second;
  auto builtIn = keymap.stringModifiers.find(family);
  if (builtIn != keymap.stringModifiers.end()) return builtIn->second;
  return {};
}

}  // namespace qb
