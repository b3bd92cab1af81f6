#pragma once
// Every key action in one table: its id, the key that runs it, whether a held key
// repeats it, and what it does. The keymap resolves key presses against these rows;
// a palette command that does a key's work names the key's action id.
#include <span>
#include <string_view>

namespace qb {

class Editor;

struct KeyAction {
  std::string_view id;
  std::string_view keys;  // the key as shown, "Mod" for the command modifier
  std::string_view code;  // the physical key
  bool mod = false;
  bool shift = false;
  bool repeatable = false;  // a held key acts again (moves, deletion, undo and the like)
  void (*run)(Editor&) = nullptr;
};

std::span<const KeyAction> keyActions();
// The row of an action id, or null when there is none.
const KeyAction* findKeyAction(std::string_view id);
bool isRepeatable(std::string_view id);

}  // namespace qb
