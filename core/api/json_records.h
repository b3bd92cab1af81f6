#pragma once
// JSON faces of the Editor's records, shared by the engine calls and quillbar-cli.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/editor/editor.h"

namespace qb {

using Json = nlohmann::ordered_json;

// Text of a JSON value; invalid UTF-8 in user texts is replaced, never thrown on.
std::string dumpJson(const Json& value, int indent = -1);

// The modes as the status record holds them, and back: keys that are missing or of the
// wrong type keep the mode in `modes`, as do a duration and a group no key can set.
Json modesJson(const EditorModes& modes);
EditorModes modesFromJson(const Json& value, EditorModes modes);
// The modes and then the field, selection, pending section and dirty flag.
Json statusJson(const EditorStatus& status);
Json selectionJson(const std::optional<std::pair<int, int>>& selection);
Json effectJson(const Effect& effect);
Json keyEventJson(const KeyEvent& event);
Json noticesJson(const std::vector<std::string>& notices);
Json audioStateJson(const std::optional<AudioState>& audio);
Json modifierMapJson(const ModifierMap& map);
Json modifierTablesJson(const ModifierTables& tables);
// The keymap with each binding's key label on this platform (`label`; `keys` in a
// command record is the same label), the fret keys and the modifiers in force.
Json keymapJson(const Editor& editor);

// Reads a KeyEvent: `code` a string, the flags booleans when present. False on a malformed record.
bool keyEventFromJson(const Json& value, KeyEvent& out, std::string& error);
// Reads a settings `stringModifiers` value; malformed families are skipped.
ModifierTables modifierTablesFromJson(const Json& value);

}  // namespace qb
