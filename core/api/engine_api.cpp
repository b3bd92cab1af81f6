#include "core/api/engine_api.h"

#include <algorithm>

#include <unordered_map>

#include "core/api/json_records.h"
#include "core/editor/commands.h"
#include "core/editor/key_token.h"
#include "files/document_file.h"
#include "files/text_tab.h"
#include "view/score_view_input.h"

namespace qb {

namespace {

// A handler answers its JSON value, or sets `error` for malformed arguments.
struct Call {
  EngineState& state;
  const Json& args;
  std::string error;
  Editor& editor() { return *state.editor; }
};
using Handler = Json (*)(Call&);

bool readEvent(Call& c, KeyEvent& event) {
  auto it = c.args.find("event");
  if (it == c.args.end()) {
    c.error = "missing event";
    return false;
  }
  return keyEventFromJson(*it, event, c.error);
}

bool readString(Call& c, const char* name, std::string& out) {
  auto it = c.args.find(name);
  if (it == c.args.end() || !it->is_string()) {
    c.error = std::string(name) + " must be a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool readBool(Call& c, const char* name, bool& out) {
  auto it = c.args.find(name);
  if (it == c.args.end() || !it->is_boolean()) {
    c.error = std::string(name) + " must be a boolean";
    return false;
  }
  out = it->get<bool>();
  return true;
}

Json init(Call& c) {
  Editor::Options options;
  auto platform = c.args.find("platform");
  if (platform != c.args.end()) {
    if (!platform->is_string() || (*platform != "mac" && *platform != "windows" && *platform != "linux")) {
      c.error = "platform must be \"mac\", \"windows\" or \"linux\"";
      return nullptr;
    }
    options.platform = platform->get<std::string>();
  }
  auto modifiers = c.args.find("stringModifiers");
  if (modifiers != c.args.end()) options.modifierOverrides = modifierTablesFromJson(*modifiers);
  c.state.editor = std::make_unique<Editor>(std::move(options));
  return nullptr;
}

Json claims(Call& c) {
  KeyEvent event;
  if (!readEvent(c, event)) return nullptr;
  return c.editor().claims(event);
}

Json key(Call& c) {
  KeyEvent event;
  if (!readEvent(c, event)) return nullptr;
  return noticesJson(c.editor().key(event));
}

Json runCommand(Call& c) {
  std::string id;
  if (!readString(c, "id", id)) return nullptr;
  std::map<std::string, std::string> args;
  auto it = c.args.find("args");
  if (it != c.args.end() && !it->is_null()) {
    if (!it->is_object()) {
      c.error = "args must be an object";
      return nullptr;
    }
    for (auto a = it->begin(); a != it->end(); ++a) {
      if (!a.value().is_string()) {
        c.error = "args." + a.key() + " must be a string";
        return nullptr;
      }
      args[a.key()] = a.value().get<std::string>();
    }
  }
  return noticesJson(c.editor().runCommand(id, args));
}

Json syncCapsLock(Call& c) {
  bool on = false;
  if (!readBool(c, "on", on)) return nullptr;
  return noticesJson(c.editor().syncCapsLock(on));
}

Json status(Call& c) { return statusJson(c.editor().status()); }
Json cursor(Call& c) { return c.editor().cursor; }
Json selection(Call& c) { return selectionJson(c.editor().selection()); }

Json takeEffects(Call& c) {
  Json out = Json::array();
  for (const Effect& e : c.editor().takeEffects()) out.push_back(effectJson(e));
  return out;
}

Json dirty(Call& c) { return c.editor().dirty; }

Json markSaved(Call& c) {
  c.editor().markSaved();
  return nullptr;
}

Json undoSizes(Call& c) {
  return Json{{"undo", c.editor().undoStack.size()}, {"redo", c.editor().redoStack.size()}};
}

Json document(Call& c) { return documentJson(c.editor().doc); }
Json documentFile(Call& c) { return formatDocumentFile(c.editor().doc, c.editor().savedAudio()); }
Json textTabCall(Call& c) { return textTab(c.editor().doc); }

Json load(Call& c) {
  std::string text;
  if (!readString(c, "text", text)) return nullptr;
  DocumentFile file = parseDocumentFile(text);
  if (!file.ok) return Json{{"ok", false}, {"message", file.message}};
  c.editor().load(file.doc);
  Json answer{{"ok", true}};
  if (file.audio) answer["saved"] = savedAudioJson(*file.audio);
  return answer;
}

Json newDocumentCall(Call& c) {
  // New keeps the current tuning.
  c.editor().load(newDocument(c.editor().track().tuning));
  return nullptr;
}

// After a reconnect reload: puts back the Editor fields the snapshot carries.
// Each key is optional; values of the wrong type are ignored.
Json restoreState(Call& c) {
  Editor& e = c.editor();
  const Json& a = c.args;
  auto integer = [&](const char* name) -> std::optional<int> {
    auto it = a.find(name);
    if (it == a.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
  };
  auto boolean = [&](const char* name) -> std::optional<bool> {
    auto it = a.find(name);
    if (it == a.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  if (auto v = integer("cursor")) e.cursor = std::clamp(*v, 0, static_cast<int>(e.track().entries.size()));
  if (auto v = integer("duration"); v && isDuration(*v)) e.duration = *v;
  if (auto v = boolean("metronome")) e.metronome = *v;
  if (auto v = boolean("countIn")) e.countIn = *v;
  if (a.contains("triplet")) e.triplet = boolean("triplet").value_or(false);
  if (a.contains("tuplet")) {
    auto v = integer("tuplet");
    e.tuplet = v && isTupletField(*v) ? v : std::nullopt;
    if (e.tuplet) e.triplet = false;
  }
  if (auto v = boolean("dirty")) e.dirty = *v;
  return nullptr;
}

Json audioPlaying(Call& c) { return c.editor().audioPlaying; }

Json keymap(Call& c) { return keymapJson(c.editor()); }
Json modifierOverrides(Call& c) { return modifierTablesJson(c.editor().modifierOverrides); }
Json scoreView(Call& c) { return Json(scoreViewJson(c.editor().doc)); }

Json audioEnded(Call& c) {
  c.editor().audioEnded();
  return nullptr;
}

Json clock(Call& c) {
  auto it = c.args.find("seconds");
  if (it == c.args.end() || !it->is_number()) {
    c.error = "seconds must be a number";
    return nullptr;
  }
  const double seconds = it->get<double>();
  c.editor().clock = [seconds] { return seconds; };
  return nullptr;
}

Json audio(Call& c) { return audioStateJson(c.editor().audio); }

Json audioLoaded(Call& c) {
  std::string path;
  if (!readString(c, "path", path)) return nullptr;
  auto duration = c.args.find("duration");
  if (duration == c.args.end() || !duration->is_number()) {
    c.error = "duration must be a number";
    return nullptr;
  }
  std::optional<SavedAudio> saved;
  auto s = c.args.find("saved");
  if (s != c.args.end() && !s->is_null()) {
    saved = savedAudioFromJson(*s);
    if (!saved) {
      c.error = "saved is not a saved song record";
      return nullptr;
    }
  }
  return noticesJson(c.editor().audioLoaded(path, duration->get<double>(), saved));
}

Json commandJson(const Command& command, const Editor& editor) {
  Json args = Json::array();
  for (const CommandArg& a : command.args) {
    Json arg{{"name", a.name}, {"label", a.label}, {"placeholder", a.placeholder}};
    if (a.optional) arg["optional"] = true;
    args.push_back(arg);
  }
  Json j{{"id", command.id}, {"title", command.title}};
  if (!command.keywords.empty()) j["keywords"] = command.keywords;
  j["args"] = args;
  std::string keys;
  if (!command.action.empty()) {
    j["action"] = command.action;
    if (const Binding* b = editor.keymap.bindingFor(command.action)) keys = platformKeyLabel(b->keys, editor.platform);
  }
  j["keys"] = keys;
  return j;
}

Json commands(Call& c) {
  Json out = Json::array();
  for (const Command& command : commandTable()) out.push_back(commandJson(command, c.editor()));
  return out;
}

Json searchCommandsCall(Call& c) {
  std::string query;
  if (!readString(c, "query", query)) return nullptr;
  Json out = Json::array();
  for (const Command* command : searchCommands(query)) out.push_back(commandJson(*command, c.editor()));
  return out;
}

Json parseKeyScriptCall(Call& c) {
  std::string text;
  if (!readString(c, "text", text)) return nullptr;
  KeyScriptResult r = parseKeyScript(text, c.editor().platform);
  if (!r.ok) return Json{{"ok", false}, {"message", r.message}};
  Json tokens = Json::array();
  for (const auto& t : r.tokens) {
    tokens.push_back(Json{{"token", t.token}, {"event", keyEventJson(t.event)}});
  }
  return Json{{"ok", true}, {"tokens", tokens}};
}

Json parseKeyTokenCall(Call& c) {
  std::string token;
  if (!readString(c, "token", token)) return nullptr;
  KeyTokenResult r = parseKeyToken(token, c.editor().platform);
  if (!r.ok) return Json{{"error", r.message}};
  return keyEventJson(r.event);
}

const std::unordered_map<std::string, Handler>& handlers() {
  static const std::unordered_map<std::string, Handler> table = {
      {"init", init},
      {"claims", claims},
      {"key", key},
      {"runCommand", runCommand},
      {"syncCapsLock", syncCapsLock},
      {"status", status},
      {"cursor", cursor},
      {"selection", selection},
      {"takeEffects", takeEffects},
      {"dirty", dirty},
      {"markSaved", markSaved},
      {"undoSizes", undoSizes},
      {"document", document},
      {"documentFile", documentFile},
      {"load", load},
      {"textTab", textTabCall},
      {"newDocument", newDocumentCall},
      {"keymap", keymap},
      {"commands", commands},
      {"searchCommands", searchCommandsCall},
      {"modifierOverrides", modifierOverrides},
      {"scoreView", scoreView},
      {"audio", audio},
      {"audioEnded", audioEnded},
      {"audioLoaded", audioLoaded},
      {"clock", clock},
      {"restoreState", restoreState},
      {"audioPlaying", audioPlaying},
      {"parseKeyScript", parseKeyScriptCall},
      {"parseKeyToken", parseKeyTokenCall},
  };
  return table;
}

}  // namespace

std::string engineCall(EngineState& state, const std::string& name, const std::string& argsJson) {
  auto it = handlers().find(name);
  if (it == handlers().end()) return dumpJson(Json{{"error", "unknown call " + name}});
  Json args = argsJson.empty() ? Json::object() : Json::parse(argsJson, nullptr, false);
  if (args.is_discarded()) return dumpJson(Json{{"error", "arguments are not valid JSON"}});
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return dumpJson(Json{{"error", "arguments must be a JSON object"}});
  Call call{state, args, {}};
  Json answer = it->second(call);
  if (!call.error.empty()) return dumpJson(Json{{"error", call.error}});
  return dumpJson(answer);
}

}  // namespace qb
