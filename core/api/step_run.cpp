#include "core/api/step_run.h"

#include <chrono>

#include "core/editor/key_token.h"
#include "core/score/layout.h"
#include "files/document_file.h"
#include "files/text_tab.h"
#include "view/score_view_input.h"

namespace qb {

namespace {

struct StepOutcome {
  bool ok = true;
  std::string error;
  std::vector<std::string> notices;
};

StepOutcome refusal(std::string error) { return StepOutcome{false, std::move(error), {}}; }

bool optionalBool(const Json& step, const char* name, bool& out, std::string& error) {
  auto it = step.find(name);
  if (it == step.end()) return true;
  if (!it->is_boolean()) {
    error = std::string("step member \"") + name + "\" must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

StepOutcome pressKey(Editor& editor, const std::string& token, bool capsLock, bool repeat) {
  KeyTokenResult parsed = parseKeyToken(token, editor.platform);
  if (!parsed.ok) return refusal(parsed.message);
  KeyEvent event = parsed.event;
  event.capsLock = capsLock;
  event.repeat = repeat;
  StepOutcome out;
  // A key the Editor does not claim is the window's; it changes nothing here.
  if (editor.claims(event)) out.notices = editor.key(event);
  return out;
}

StepOutcome runStep(Editor& editor, const Json& step) {
  if (step.is_string()) return pressKey(editor, step.get<std::string>(), false, false);
  if (!step.is_object()) return refusal("a step must be a key token or an object");
  if (step.contains("key")) {
    if (!step["key"].is_string()) return refusal("step member \"key\" must be a key token");
    bool capsLock = false, repeat = false;
    std::string error;
    if (!optionalBool(step, "capsLock", capsLock, error) || !optionalBool(step, "repeat", repeat, error))
      return refusal(error);
    return pressKey(editor, step["key"].get<std::string>(), capsLock, repeat);
  }
  if (step.contains("cmd")) {
    if (!step["cmd"].is_string()) return refusal("step member \"cmd\" must be a command id");
    std::map<std::string, std::string> args;
    if (step.contains("args")) {
      const Json& a = step["args"];
      if (!a.is_object()) return refusal("step member \"args\" must be an object of texts");
      for (auto it = a.begin(); it != a.end(); ++it) {
        if (!it.value().is_string()) return refusal("command argument \"" + it.key() + "\" must be a text");
        args[it.key()] = it.value().get<std::string>();
      }
    }
    return StepOutcome{true, {}, editor.runCommand(step["cmd"].get<std::string>(), args)};
  }
  if (step.contains("capsLock")) {
    if (!step["capsLock"].is_boolean()) return refusal("step member \"capsLock\" must be true or false");
    return StepOutcome{true, {}, editor.syncCapsLock(step["capsLock"].get<bool>())};
  }
  if (step.contains("clock")) {
    if (!step["clock"].is_number()) return refusal("step member \"clock\" must be a number of seconds");
    const double seconds = step["clock"].get<double>();
    editor.clock = [seconds] { return seconds; };
    return {};
  }
  if (step.contains("audioLoaded")) {
    const Json& a = step["audioLoaded"];
    if (!a.is_object() || !a.contains("path") || !a["path"].is_string() || !a.contains("duration") ||
        !a["duration"].is_number())
      return refusal("step member \"audioLoaded\" needs a path and a duration");
    std::optional<SavedAudio> saved;
    if (a.contains("saved") && !a["saved"].is_null()) {
      saved = savedAudioFromJson(a["saved"]);
      if (!saved) return refusal("step member \"audioLoaded.saved\" is not a saved song record");
    }
    return StepOutcome{true, {},
                       editor.audioLoaded(a["path"].get<std::string>(), a["duration"].get<double>(), saved)};
  }
  if (step.contains("audioEnded")) {
    editor.audioEnded();
    return {};
  }
  if (step.contains("markSaved")) {
    editor.markSaved();
    return {};
  }
  return refusal("unknown step " + dumpJson(step));
}

}  // namespace

StepRunResult runStepScript(const StepRunOptions& options, const std::string& stepsJson) {
  StepRunResult result;
  auto fail = [&](int code, std::string message) {
    result.exitCode = code;
    result.error = std::move(message);
    return result;
  };
  Editor::Options editorOptions;
  editorOptions.platform = options.platform;
  Editor editor(editorOptions);
  if (options.docText) {
    DocumentFile file = parseDocumentFile(*options.docText);
    if (!file.ok) return fail(1, file.message);
    editor.load(file.doc);
  }
  Json steps = Json::parse(stepsJson, nullptr, false);
  if (steps.is_discarded() || !steps.is_array())
    return fail(2, "quillbar-cli run: standard input must be a JSON array of steps");

  Json stepsOut = Json::array();
  for (const Json& step : steps) {
    const auto start = std::chrono::steady_clock::now();
    StepOutcome outcome = runStep(editor, step);
    const auto end = std::chrono::steady_clock::now();
    if (!outcome.ok) return fail(2, outcome.error);
    Json effects = Json::array();
    for (const Effect& e : editor.takeEffects()) effects.push_back(effectJson(e));
    stepsOut.push_back(Json{{"notices", noticesJson(outcome.notices)},
                            {"effects", effects},
                            {"us", std::chrono::duration_cast<std::chrono::microseconds>(end - start).count()}});
  }

  Json& out = result.output;
  out["steps"] = stepsOut;
  out["cursor"] = editor.cursor;
  out["selection"] = selectionJson(editor.selection());
  out["status"] = statusJson(editor.status());
  out["audio"] = audioStateJson(editor.audio);
  out["audioPlaying"] = editor.audioPlaying;
  out["dirty"] = editor.dirty;
  out["undo"] = editor.undoStack.size();
  out["redo"] = editor.redoStack.size();
  out["modifiers"] = modifierMapJson(editor.modifiers());
  out["modifierOverrides"] = modifierTablesJson(editor.modifierOverrides);
  out["layout"] = Json(layoutJson(layoutBars(editor.doc)));
  Json view = Json(scoreViewJson(editor.doc));
  for (const char* key : {"tex", "beats", "lineBreaks", "fingers", "fingerStack"}) out[key] = view[key];
  out["textTab"] = textTab(editor.doc);
  out["file"] = formatDocumentFile(editor.doc, editor.savedAudio());
  return result;
}

}  // namespace qb
