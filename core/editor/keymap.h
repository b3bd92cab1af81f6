#pragma once
// The built-in key table: fret keys and string modifiers per tuning family, with
// the pure resolution of a key press (the action keys are in key_actions.h).
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// One key-down as the window reports it; `code` is the physical key code.
struct KeyEvent {
  std::string code;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool capsLock = false;
  bool repeat = false;
  bool operator==(const KeyEvent&) const = default;
};

struct FretKey {
  int normal = 0;  // upper octave off
  int caps = 0;    // upper octave on
};

// combination name ("none", "Shift", ..., "Shift+Ctrl+Alt") -> string slot
using ModifierMap = std::map<std::string, std::string>;
// tuning family -> its map
using ModifierTables = std::map<std::string, ModifierMap>;

// The fret keys and the string modifiers; the action keys are rows of the key action table.
struct Keymap {
  std::vector<std::pair<std::string, FretKey>> fretKeyTable;  // number-row order
  ModifierTables stringModifiers;

  const FretKey* fretKey(const std::string& code) const;
};

// The program's one key table (built once, returned by reference).
const Keymap& defaultKeymap();

struct KeyResolution {
  enum class Type { None, Fret, Action };
  Type type = Type::None;
  std::string code;    // fret key code
  bool shift = false;  // fret key modifiers
  bool ctrl = false;
  bool alt = false;
  std::string action;  // action id
  bool none() const { return type == Type::None; }
  bool isFret() const { return type == Type::Fret; }
  bool isAction() const { return type == Type::Action; }
};

KeyResolution resolveKey(const KeyEvent& event, const Keymap& keymap, const std::string& platform);

std::string modifierName(bool shift, bool ctrl, bool alt);
std::string modifierLabel(const std::string& combination);
// The eight combination names, "none" first.
const std::vector<std::string>& modifierCombinations();

const std::vector<std::string>& modifierCodes();
bool isModifierCode(const std::string& code);

// Label shown in the chord field for a fret key code ("`", "1".."0", "-", "=").
std::string fretKeyLabel(const std::string& code);

// A binding label as shown on a platform: Mac symbols on "mac", "Ctrl" for "Mod" elsewhere.
std::string platformKeyLabel(const std::string& keys, const std::string& platform);

// KeyA to KeyZ.
bool isLetterCode(const std::string& code);

// A key as pressed, as the platform writes it ("Ctrl+J", "q", "\u2318J"), for notices.
std::string pressedKeyLabel(const KeyEvent& event, const std::string& platform);

// The combination-to-slot map in force for a family: the user's map whole, else the default, else empty.
ModifierMap modifiersFor(const Keymap& keymap, const ModifierTables& overrides, const std::string& family);

}  // namespace qb
