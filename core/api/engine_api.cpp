#include "core/api/engine_api.h"

#include <algorithm>

#include <unordered_map>

#include "core/api/heard_notes_json.h"
#include "core/api/json_records.h"
#include "core/editor/commands.h"
#include "core/editor/key_actions.h"
#include "core/editor/key_token.h"
#include "core/file/document_file.h"
#include "core/score/retune.h"
#include "core/file/text_tab.h"
#include "core/notation/score_view_input.h"

namespace qb {

namespace {

// A handler answers its JSON value, or sets `error` for malformed arguments.
struct Call {
  EngineState& state;
  const Json& args;
  std::string error;
  // JSON text written apart for speed: the whole answer when the handler answers null,
  // else the answer's "view".
  std::string written;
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
  // A fresh Editor counts revisions from the start again.
  c.state.sentView.reset();
  return nullptr;
}

Json claims(Call& c) {
  KeyEvent event;
  if (!readEvent(c, event)) return nullptr;
  return c.editor().claims(event);
}

// {"id": ID, "args": {NAME: TEXT}} runs the command and answers its notices.
bool runCommandOf(Call& c, const Json& record, std::vector<std::string>& notices) {
  auto id = record.find("id");
  if (id == record.end() || !id->is_string()) {
    c.error = "id must be a string";
    return false;
  }
  std::map<std::string, std::string> args;
  auto it = record.find("args");
  if (it != record.end() && !it->is_null()) {
    if (!it->is_object()) {
      c.error = "args must be an object";
      return false;
    }
    for (auto a = it->begin(); a != it->end(); ++a) {
      if (!a.value().is_string()) {
        c.error = "args." + a.key() + " must be a string";
        return false;
      }
      args[a.key()] = a.value().get<std::string>();
    }
  }
  notices = c.editor().runCommand(id->get<std::string>(), args);
  return true;
}

Json status(Call& c) { return statusJson(c.editor().status()); }
Json cursor(Call& c) { return c.editor().cursor; }
Json selection(Call& c) { return selectionJson(c.editor().selection()); }

Json dirty(Call& c) { return c.editor().dirty; }

Json savePointJson(const Editor::SavePoint& p) {
  return Json{{"revision", p.revision}, {"audio", p.audio ? savedAudioJson(*p.audio) : Json(nullptr)}};
}

// `true` marks what the Editor holds now as saved; a save point (from "savePoint", taken
// with the written text) marks it saved only if nothing changed since.
bool readSavePoint(Call& c, const Json& v, Editor::SavePoint& out) {
  if (v.is_boolean() && v.get<bool>()) {
    out = c.editor().savePoint();
    return true;
  }
  auto revision = v.is_object() ? v.find("revision") : v.end();
  if (!v.is_object() || revision == v.end() || !revision->is_number_integer()) {
    c.error = "markSaved must be true or a save point";
    return false;
  }
  out.revision = revision->get<long long>();
  auto audio = v.find("audio");
  if (audio != v.end() && !audio->is_null()) {
    out.audio = savedAudioFromJson(*audio);
    if (!out.audio) {
      c.error = "markSaved.audio is not a saved song record";
      return false;
    }
  }
  return true;
}

Json savePoint(Call& c) { return savePointJson(c.editor().savePoint()); }

Json document(Call& c) { return documentJson(c.editor().doc); }
// Answered already quoted, from the pieces that did not change since the last time: a
// recovery copy of a long score is taken while keys come.
Json documentFile(Call& c) {
  c.written = c.state.quotedFile.text(c.editor().doc, c.editor().savedAudio());
  return nullptr;
}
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

// {"instrument", "pitches" lowest first}: the preset with those pitches, else a custom
// tuning in the family of that many strings (the instrument's own first). For imports.
// The presets are searched here by pitch, whatever their family: pitches typed as a
// tuning only find the presets of the one family they are read in.
Json tuningFor(Call& c) {
  std::string instrument;
  if (!readString(c, "instrument", instrument)) return nullptr;
  auto pitches = c.args.find("pitches");
  if (pitches == c.args.end() || !pitches->is_array()) {
    c.error = "pitches must be a list";
    return nullptr;
  }
  std::string text;
  std::vector<StringDef> wanted;
  for (const Json& p : *pitches) {
    if (!p.is_number_integer()) {
      c.error = "pitches must be whole numbers";
      return nullptr;
    }
    wanted.push_back(StringDef{"", p.get<int>(), {}});
    text += pitchName(wanted.back().pitch) + " ";
  }
  const std::string other = instrument == "bass" ? "guitar" : "bass";
  for (const std::string& which : {instrument, other}) {
    for (const Tuning& preset : tuningPresets())
      if (preset.instrument == which && samePitches(preset.strings, wanted))
        return documentJson(newDocument(preset))["tracks"][0]["tuning"];
    TuningRead read = parseTuning(text, Tuning{"", "", which, "", {}, nullptr});
    if (read.ok) return documentJson(newDocument(read.tuning))["tracks"][0]["tuning"];
  }
  return nullptr;
}

Json newDocumentCall(Call& c) {
  // New keeps the current tuning.
  c.editor().load(newDocument(c.editor().track().tuning));
  return nullptr;
}

// After a reconnect reload: puts back the caret, the modes (as the status names them) and
// the dirty flag. Each key is optional; values of the wrong type are ignored.
Json restoreState(Call& c) {
  Editor& e = c.editor();
  const Json& a = c.args;
  if (auto it = a.find("cursor"); it != a.end() && it->is_number_integer())
    e.cursor = std::clamp(it->get<int>(), 0, e.entryCount());
  e.modes = modesFromJson(a, e.modes);
  if (auto it = a.find("dirty"); it != a.end() && it->is_boolean()) e.dirty = it->get<bool>();
  return nullptr;
}

Json audioPlaying(Call& c) { return c.editor().audioPlaying; }

// What a Document can hold, for the page's reader of other programs' scores: it brings in
// what fits and names what does not.
Json limits(Call&) {
  return Json{{"maxFret", kMaxFret},
              {"maxCapo", kMaxCapo},
              {"minTempo", kMinTempo},
              {"maxTempo", kMaxTempo},
              {"pluckingFingers", std::string(kPluckingFingers)}};
}

Json keymap(Call& c) { return keymapJson(c.editor()); }
Json scoreView(Call& c) {
  c.written = scoreViewText(c.editor().doc, c.editor().revision);
  return nullptr;
}

Json audio(Call& c) { return audioStateJson(c.editor().audio); }

// {"path", "duration", "saved"} hands the Editor a loaded song and answers its notices.
bool audioLoadedOf(Call& c, const Json& record, std::vector<std::string>& notices) {
  auto path = record.find("path");
  if (path == record.end() || !path->is_string()) {
    c.error = "path must be a string";
    return false;
  }
  auto duration = record.find("duration");
  if (duration == record.end() || !duration->is_number()) {
    c.error = "duration must be a number";
    return false;
  }
  std::optional<SavedAudio> saved;
  auto s = record.find("saved");
  if (s != record.end() && !s->is_null()) {
    saved = savedAudioFromJson(*s);
    if (!saved) {
      c.error = "saved is not a saved song record";
      return false;
    }
  }
  notices = c.editor().audioLoaded(path->get<std::string>(), duration->get<double>(), saved);
  return true;
}

bool isObject(Call& c, const Json& value, const char* name) {
  if (value.is_object()) return true;
  c.error = std::string(name) + " must be an object";
  return false;
}

// {"notes": [heard notes], "heard": [[from, to], ...] seconds, "append": bool}: what the
// song's analysis has heard so far, and where; with "append" the notes join those the
// Editor holds.
bool songNotesOf(Call& c, const Json& record) {
  if (!isObject(c, record, "songNotes")) return false;
  auto heard = record.find("heard");
  std::vector<HeardSpan> spans;
  if (heard == record.end() || !heard->is_array()) {
    c.error = "heard must be a list of [from, to] seconds";
    return false;
  }
  for (const Json& span : *heard) {
    if (!span.is_array() || span.size() != 2 || !span[0].is_number() || !span[1].is_number()) {
      c.error = "heard must be a list of [from, to] seconds";
      return false;
    }
    spans.push_back({span[0].get<double>(), span[1].get<double>()});
  }
  auto notes = heardNotesFromJson(record.contains("notes") ? record["notes"] : Json::array(), c.error);
  if (!notes) return false;
  if (auto append = record.find("append"); append != record.end() && append->is_boolean() && append->get<bool>())
    notes->insert(notes->begin(), c.editor().songNotes.begin(), c.editor().songNotes.end());
  c.editor().setSongNotes(std::move(*notes), std::move(spans));
  return true;
}

Json songNotes(Call& c) {
  songNotesOf(c, c.args);
  return nullptr;
}

// One input of the page and everything the page shows after it (see engine_api.h).
Json input(Call& c) {
  Editor& e = c.editor();
  const Json& a = c.args;
  if (auto clock = a.find("clock"); clock != a.end()) {
    if (!clock->is_number()) {
      c.error = "clock must be a number";
      return nullptr;
    }
    const double seconds = clock->get<double>();
    e.clock = [seconds] { return seconds; };
  }
  bool forceView = false;
  if (a.contains("view") && !readBool(c, "view", forceView)) return nullptr;

  std::vector<std::string> notices;
  std::optional<bool> claimed;
  if (auto it = a.find("key"); it != a.end()) {
    KeyEvent event;
    if (!keyEventFromJson(*it, event, c.error)) return nullptr;
    // An unclaimed key is the page's: nothing is taken, nothing is to be shown.
    if (!e.claims(event)) return Json{{"claimed", false}};
    claimed = true;
    notices = e.key(event);
  } else if (auto it = a.find("command"); it != a.end()) {
    if (!isObject(c, *it, "command") || !runCommandOf(c, *it, notices)) return nullptr;
  } else if (a.contains("capsLock")) {
    bool on = false;
    if (!readBool(c, "capsLock", on)) return nullptr;
    notices = e.syncCapsLock(on);
  } else if (auto it = a.find("audioLoaded"); it != a.end()) {
    if (!isObject(c, *it, "audioLoaded") || !audioLoadedOf(c, *it, notices)) return nullptr;
  } else if (a.contains("audioEnded")) {
    e.audioEnded();
  } else if (auto it = a.find("songNotes"); it != a.end()) {
    if (!songNotesOf(c, *it)) return nullptr;
  } else if (auto it = a.find("markSaved"); it != a.end()) {
    Editor::SavePoint point;
    if (!readSavePoint(c, *it, point)) return nullptr;
    e.markSaved(point);
  }

  Json answer = Json::object();
  if (claimed) answer["claimed"] = *claimed;
  answer["notices"] = noticesJson(notices);
  Json effects = Json::array();
  for (const Effect& effect : e.takeEffects()) effects.push_back(effectJson(effect));
  answer["effects"] = std::move(effects);
  answer["status"] = statusJson(e.status());
  answer["cursor"] = e.cursor;
  answer["selection"] = selectionJson(e.selection());
  answer["audio"] = audioStateJson(e.audio);
  answer["audioPlaying"] = e.audioPlaying;
  answer["dirty"] = e.dirty;
  answer["revision"] = e.revision;
  auto& sent = c.state.sentView;
  if (forceView || !sent || sent->revision != e.revision) {
    ScoreView view = scoreViewOf(e.doc);
    c.written = scoreViewText(view, e.revision, forceView || !sent ? nullptr : &sent->view, sent ? sent->revision : 0);
    sent = EngineState::SentView{e.revision, std::move(view)};
  }
  return answer;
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
  std::string keys;  // the key label on this platform, as a binding's `label`
  if (!command.action.empty()) {
    j["action"] = command.action;
    if (const KeyAction* a = findKeyAction(command.action))
      keys = platformKeyLabel(std::string(a->keys), editor.platform);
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

// The calls the page makes (base/engine.ts), and the one window the page's tests have
// on the undo history; tests and benchmarks go through these too.
const std::unordered_map<std::string, Handler>& handlers() {
  static const std::unordered_map<std::string, Handler> table = {
      {"init", init},
      {"input", input},
      {"claims", claims},
      {"status", status},
      {"cursor", cursor},
      {"selection", selection},
      {"dirty", dirty},
      {"savePoint", savePoint},
      {"document", document},
      {"documentFile", documentFile},
      {"load", load},
      {"textTab", textTabCall},
      {"newDocument", newDocumentCall},
      {"tuningFor", tuningFor},
      {"limits", limits},
      {"keymap", keymap},
      {"commands", commands},
      {"searchCommands", searchCommandsCall},
      {"scoreView", scoreView},
      {"audio", audio},
      {"songNotes", songNotes},
      {"restoreState", restoreState},
      {"audioPlaying", audioPlaying},
      {"parseKeyScript", parseKeyScriptCall},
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
  Call call{state, args, {}, {}};
  Json answer = it->second(call);
  if (!call.error.empty()) return dumpJson(Json{{"error", call.error}});
  if (call.written.empty()) return dumpJson(answer);
  // The view is spliced in as text: building it as a JSON tree first costs more than the rest.
  if (answer.is_null()) return std::move(call.written);
  std::string text = dumpJson(answer);
  text.pop_back();
  text += text.size() > 1 ? ",\"view\":" : "\"view\":";
  text += call.written;
  text += '}';
  return text;
}

}  // namespace qb
