/*
 * Turns the Editor's records into JSON for the answers, and reads back modes, key events and
 * string modifier tables. The writers build on one another: the status starts from the modes, and
 * effects and the keymap share the modifier map writer. The readers differ on bad input: modes are
 * judged member by member, a modifier family is dropped whole, and a key event is refused with a
 * message. Modes are written and read through the same forEachMode walk, which keeps the member
 * names equal in both directions.
 */
#include "core/api/json_records.h"

#include "core/editor/key_actions.h"

namespace qb {

std::string dumpJson(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json selectionJson(const std::optional<std::pair<int, int>>& selection) {
  if (!selection) return nullptr;
  return Json::array({selection->first, selection->second});
}

namespace {

// One overload per mode type, so the generic lambda in modesJson can write each mode without
// knowing its type. A mode of a new type needs an overload here and a readMode beside it.
Json modeJson(int value) { return value; }
Json modeJson(bool value) { return value; }
Json modeJson(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// A value of the wrong type leaves the mode as it is; null clears an optional one.
void readMode(const Json& v, int& out) {
  // A number written with a fraction part, such as 4.0, is not an integer to the JSON library and
  // leaves the mode alone.
  if (v.is_number_integer()) out = v.get<int>();
}
void readMode(const Json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
void readMode(const Json& v, std::optional<int>& out) {
  if (v.is_null()) out.reset();
  if (v.is_number_integer()) out = v.get<int>();
}

}  // namespace

Json modesJson(const EditorModes& modes) {
  Json j = Json::object();
  forEachMode(modes, [&](const char* name, const auto& value) { j[name] = modeJson(value); });
  return j;
}

EditorModes modesFromJson(const Json& value, EditorModes modes) {
  if (!value.is_object()) return modes;
  // Kept because the walk below writes straight into `modes`, and the duration check needs the
  // earlier value to go back to.
  const EditorModes before = modes;
  forEachMode(modes, [&](const char* name, auto& mode) {
    if (auto it = value.find(name); it != value.end()) readMode(*it, mode);
  });
  // Values no key can set keep what was there; a group of 3 is the triplet flag, not a tuplet.
  if (!isDuration(modes.duration)) modes.duration = before.duration;
  if (modes.tuplet && !isTupletField(*modes.tuplet)) modes.tuplet.reset();
  // A group that passed the check wins over the triplet flag, so the returned modes do not hold
  // both.
  if (modes.tuplet) modes.triplet = false;
  return modes;
}

Json statusJson(const EditorStatus& s) {
  // The modes sit at the top level of the record, so a mode named like one of the members added
  // below would be overwritten.
  Json j = modesJson(s.modes);
  j["field"] = s.field ? Json{{"kind", s.field->kind}, {"text", s.field->text}} : Json(nullptr);
  j["selection"] = selectionJson(s.selection);
  j["pendingSection"] = s.pendingSection ? Json(*s.pendingSection) : Json(nullptr);
  j["dirty"] = s.dirty;
  return j;
}

Json effectJson(const Effect& e) {
  Json j;
  j["type"] = e.type;
  // Unset members are left out, not written as null, so a reader must test whether they are
  // present.
  if (e.fromEntry) j["fromEntry"] = *e.fromEntry;
  if (e.as) j["as"] = *e.as;
  if (e.from) j["from"] = *e.from;
  if (e.to) j["to"] = *e.to;
  if (e.stringModifiers) j["stringModifiers"] = modifierTablesJson(*e.stringModifiers);
  return j;
}

Json keyEventJson(const KeyEvent& e) {
  return Json{{"code", e.code}, {"shift", e.shift},       {"ctrl", e.ctrl},    {"alt", e.alt},
              {"meta", e.meta}, {"capsLock", e.capsLock}, {"repeat", e.repeat}};
}

Json noticesJson(const std::vector<std::string>& notices) {
  Json j = Json::array();
  for (const auto& n : notices) j.push_back(n);
  return j;
}

Json audioStateJson(const std::optional<AudioState>& audio) {
  if (!audio) return nullptr;
  Json j;
  j["path"] = audio->path;
  j["duration"] = audio->duration;
  // Unlike in an effect, an unset loop end is written as null, so the record has the same members
  // whenever a song is loaded.
  j["loopStart"] = audio->loopStart ? Json(*audio->loopStart) : Json(nullptr);
  j["loopEnd"] = audio->loopEnd ? Json(*audio->loopEnd) : Json(nullptr);
  j["speed"] = audio->speed;
  return j;
}

Json modifierMapJson(const ModifierMap& map) {
  Json j = Json::object();
  // Combination order, not alphabetical, so the map reads like the key table.
  for (const auto& combo : modifierCombinations()) {
    auto it = map.find(combo);
    if (it != map.end()) j[combo] = it->second;
  }
  // The second pass adds combinations the fixed list does not have, so no entry of the map is
  // lost. The test keeps those already placed from being visited twice.
  for (const auto& [combo, slot] : map)
    if (!j.contains(combo)) j[combo] = slot;
  return j;
}

Json modifierTablesJson(const ModifierTables& tables) {
  Json j = Json::object();
  for (const auto& [family, map] : tables) j[family] = modifierMapJson(map);
  return j;
}

Json keymapJson(const Editor& editor) {
  // The table marks only "mod"; here it becomes meta on a Mac and ctrl elsewhere. An action with
  // mod set gives ctrl false and meta true on "mac", and the reverse on "linux".
  const bool mac = editor.platform == "mac";
  Json bindings = Json::array();
  for (const KeyAction& a : keyActions()) {
    bindings.push_back(Json{{"action", std::string(a.id)},
                            {"code", std::string(a.code)},
                            {"shift", a.shift},
                            {"ctrl", a.mod && !mac},
                            {"meta", a.mod && mac},
                            {"alt", false},
                            {"mod", a.mod},
                            {"label", platformKeyLabel(std::string(a.keys), editor.platform)}});
  }
  Json frets = Json::array();
  for (const auto& [code, key] : editor.keymap.fretKeyTable)
    frets.push_back(Json{{"code", code}, {"label", fretKeyLabel(code)}, {"normal", key.normal}, {"caps", key.caps}});
  return Json{{"bindings", bindings},
              {"fretKeys", frets},
              {"modifiers", modifierMapJson(editor.modifiers())},
              {"family", editor.track().tuning.family}};
}

bool keyEventFromJson(const Json& value, KeyEvent& out, std::string& error) {
  if (!value.is_object()) {
    error = "event must be an object";
    return false;
  }
  auto code = value.find("code");
  if (code == value.end() || !code->is_string()) {
    error = "event.code must be a string";
    return false;
  }
  // Filled aside and copied to `out` only at the end, so a refused record leaves the caller's
  // event untouched.
  KeyEvent e;
  e.code = code->get<std::string>();
  struct Flag {
    const char* name;
    bool* field;
  };
  // Pairs each member name with its flag in `e`, so one loop checks them alike. A missing or null
  // flag keeps the KeyEvent default; any other value that is not a boolean refuses the event.
  for (Flag f : {Flag{"shift", &e.shift}, Flag{"ctrl", &e.ctrl}, Flag{"alt", &e.alt}, Flag{"meta", &e.meta},
                 Flag{"capsLock", &e.capsLock}, Flag{"repeat", &e.repeat}}) {
    auto it = value.find(f.name);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_boolean()) {
      error = std::string("event.") + f.name + " must be a boolean";
      return false;
    }
    *f.field = it->get<bool>();
  }
  out = e;
  return true;
}

ModifierTables modifierTablesFromJson(const Json& value) {
  ModifierTables tables;
  if (!value.is_object()) return tables;
  for (auto family = value.begin(); family != value.end(); ++family) {
    if (!family.value().is_object()) continue;
    ModifierMap map;
    bool ok = true;
    for (auto combo = family.value().begin(); combo != family.value().end(); ++combo) {
      if (!combo.value().is_string()) {
        ok = false;
        break;
      }
      map[combo.key()] = combo.value().get<std::string>();
    }
    // One entry that is not a text drops its whole family, while the other families are still
    // read. An empty object passes and stores an empty map.
    if (ok) tables[family.key()] = map;
  }
  return tables;
}

}  // namespace qb
