/*
 * Plays a JSON array of steps into one new Editor and reports what came of it. Each step is
 * checked, rewritten as the arguments of an "input" call and sent through engineCall, so a script
 * takes the same path as the page. The first refused step ends the run, and the output stays unset
 * even though earlier steps have already run. After the last step one more call fetches the
 * closing state, and the report joins it with texts and counts taken from the Editor directly.
 */
#include "core/api/step_run.h"

#include <chrono>

#include "core/api/engine_api.h"
#include "core/editor/key_token.h"
#include "core/score/layout.h"
#include "core/file/document_file.h"
#include "core/file/text_tab.h"
#include "core/notation/score_text.h"

namespace qb {

namespace {

// A step turned into the page's per-input call, or a message when it is malformed.
struct StepInput {
  bool ok = true;
  std::string error;
  Json input = Json::object();
};

StepInput refusal(std::string error) { return StepInput{false, std::move(error), {}}; }

// An absent member counts as success and leaves `out` at the caller's default. Null is refused
// here like any other value that is not a boolean.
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

StepInput keyInput(const Editor& editor, const std::string& token, bool capsLock, bool repeat) {
  KeyTokenResult parsed = parseKeyToken(token, editor.platform);
  if (!parsed.ok) return refusal(parsed.message);
  KeyEvent event = parsed.event;
  // These two come from the step and not from the token, so they replace whatever the parsed event
  // holds.
  event.capsLock = capsLock;
  event.repeat = repeat;
  // A key the Editor does not claim is the window's; it changes nothing here.
  return StepInput{true, {}, Json{{"key", keyEventJson(event)}}};
}

// The first member found decides what the step is, so the order of the tests matters. A step with
// both "key" and "capsLock" is a key press made with that caps state; with "capsLock" tested
// first, the press would be lost.
StepInput stepInput(const Editor& editor, const Json& step) {
  if (step.is_string()) return keyInput(editor, step.get<std::string>(), false, false);
  if (!step.is_object()) return refusal("a step must be a key token or an object");
  if (step.contains("key")) {
    if (!step["key"].is_string()) return refusal("step member \"key\" must be a key token");
    bool capsLock = false, repeat = false;
    std::string error;
    if (!optionalBool(step, "capsLock", capsLock, error) || !optionalBool(step, "repeat", repeat, error))
      return refusal(error);
    return keyInput(editor, step["key"].get<std::string>(), capsLock, repeat);
  }
  if (step.contains("cmd")) {
    if (!step["cmd"].is_string()) return refusal("step member \"cmd\" must be a command id");
    Json args = Json::object();
    if (step.contains("args")) {
      const Json& a = step["args"];
      if (!a.is_object()) return refusal("step member \"args\" must be an object of texts");
      // Arguments are texts, as if typed in the palette: {"bpm": "90"} passes and {"bpm": 90} is
      // refused.
      for (auto it = a.begin(); it != a.end(); ++it) {
        if (!it.value().is_string()) return refusal("command argument \"" + it.key() + "\" must be a text");
        args[it.key()] = it.value();
      }
    }
    return StepInput{true, {}, Json{{"command", {{"id", step["cmd"]}, {"args", args}}}}};
  }
  if (step.contains("capsLock")) {
    if (!step["capsLock"].is_boolean()) return refusal("step member \"capsLock\" must be true or false");
    return StepInput{true, {}, Json{{"capsLock", step["capsLock"]}}};
  }
  if (step.contains("clock")) {
    if (!step["clock"].is_number()) return refusal("step member \"clock\" must be a number of seconds");
    return StepInput{true, {}, Json{{"clock", step["clock"]}}};
  }
  if (step.contains("audioLoaded")) {
    const Json& a = step["audioLoaded"];
    if (!a.is_object() || !a.contains("path") || !a["path"].is_string() || !a.contains("duration") ||
        !a["duration"].is_number())
      return refusal("step member \"audioLoaded\" needs a path and a duration");
    // A null "saved" is let through and means the same as leaving it out of this check; anything
    // else must read as a saved song record before the step is sent.
    if (a.contains("saved") && !a["saved"].is_null() && !savedAudioFromJson(a["saved"]))
      return refusal("step member \"audioLoaded.saved\" is not a saved song record");
    return StepInput{true, {}, Json{{"audioLoaded", a}}};
  }
  // For "audioEnded" and "markSaved" only the presence of the member counts, since true is sent
  // whatever its value.
  if (step.contains("audioEnded")) return StepInput{true, {}, Json{{"audioEnded", true}}};
  if (step.contains("songNotes")) return StepInput{true, {}, Json{{"songNotes", step["songNotes"]}}};
  if (step.contains("markSaved")) return StepInput{true, {}, Json{{"markSaved", true}}};
  return refusal("unknown step " + dumpJson(step));
}

}  // namespace

StepRunResult runStepScript(const StepRunOptions& options, const std::string& stepsJson) {
  StepRunResult result;
  // Fills the shared result and returns a copy of it, so each early exit is a single return.
  auto fail = [&](int code, std::string message) {
    result.exitCode = code;
    result.error = std::move(message);
    return result;
  };
  // The Editor is driven through the page's own per-input call.
  EngineState state;
  Editor::Options editorOptions;
  editorOptions.platform = options.platform;
  state.editor = std::make_unique<Editor>(editorOptions);
  // Taken after the Editor for the chosen platform is in place. Replacing state.editor later would
  // leave this reference dangling.
  Editor& editor = *state.editor;
  // The document is opened before the steps are parsed, so when both are bad the run ends with 1,
  // not 2.
  if (options.docText) {
    DocumentFile file = parseDocumentFile(*options.docText);
    if (!file.ok) return fail(1, file.message);
    editor.load(file.doc);
  }
  // The last argument turns off parse exceptions; bad text comes back as a discarded value, which
  // the next test catches.
  Json steps = Json::parse(stepsJson, nullptr, false);
  if (steps.is_discarded() || !steps.is_array())
    return fail(2, "quillbar-cli run: standard input must be a JSON array of steps");

  auto answerTo = [&state](const Json& input) {
    Json answer = Json::parse(engineCall(state, "input", dumpJson(input)), nullptr, false);
    return answer.is_object() ? answer : Json::object();
  };
  Json stepsOut = Json::array();
  for (const Json& step : steps) {
    StepInput in = stepInput(editor, step);
    if (!in.ok) return fail(2, in.error);
    // The arguments are written before the clock starts and the answer is parsed after it stops,
    // so "us" covers engineCall alone.
    const std::string args = dumpJson(in.input);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = engineCall(state, "input", args);
    const auto end = std::chrono::steady_clock::now();
    Json answer = Json::parse(text, nullptr, false);
    if (!answer.is_object()) answer = Json::object();
    if (answer.contains("error")) return fail(2, answer["error"].get<std::string>());
    // A key the Editor does not claim answers without notices or effects, so both fall back to
    // empty lists. value() needs an object, which the replacement above ensures.
    stepsOut.push_back(Json{{"notices", answer.value("notices", Json::array())},
                            {"effects", answer.value("effects", Json::array())},
                            {"us", std::chrono::duration_cast<std::chrono::microseconds>(end - start).count()}});
  }

  // Asks for the whole view. Without it the answer could carry only the change from the last one,
  // or no view at all, and the view members copied below would be incomplete.
  Json last = answerTo(Json{{"view", true}});
  Json& out = result.output;
  out["steps"] = stepsOut;
  out["cursor"] = last["cursor"];
  out["selection"] = last["selection"];
  out["status"] = last["status"];
  out["audio"] = last["audio"];
  out["audioPlaying"] = last["audioPlaying"];
  out["dirty"] = last["dirty"];
  out["undo"] = editor.undoStack.size();
  out["redo"] = editor.redoStack.size();
  out["modifiers"] = modifierMapJson(editor.modifiers());
  out["modifierOverrides"] = modifierTablesJson(editor.modifierOverrides);
  out["layout"] = Json(layoutJson(layoutBars(editor.doc)));
  out["tex"] = scoreText(editor.doc);
  for (const char* key : {"beats", "lineBreaks", "fingers", "fingerStack"}) out[key] = last["view"][key];
  out["textTab"] = textTab(editor.doc);
  out["file"] = formatDocumentFile(editor.doc, editor.savedAudio());
  return result;
}

}  // namespace qb
