/*
 * Tests the engine through its text interface: a call name and JSON arguments go in, and JSON
 * comes out. The helpers build key events and parse the answers, and one EngineState carries the
 * Editor from call to call within a test. Most changes go through the input call, whose answer
 * brings notices, effects, status and, after a content change, a view of the score. The tests
 * check that bad input gives an error object, that views sent as changes add up to the whole, and
 * that files, save points and tunings come back right.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/api/engine_api.h"

using namespace qb;
using nlohmann::json;

namespace {
json call(EngineState& s, const std::string& name, const json& args = json::object()) {
  // Both directions pass through text, as for a real caller. An answer that is not valid JSON
  // would throw here and fail the test.
  return json::parse(engineCall(s, name, args.dump()));
}
// The event is wrapped as claims expects it. The input call wants the same event under "key", so
// other helpers take it out of the wrapper again.
json keyArgs(const std::string& code, bool shift = false) {
  return {{"event",
           {{"code", code},
            {"shift", shift},
            {"ctrl", false},
            {"alt", false},
            {"meta", false},
            {"capsLock", false},
            {"repeat", false}}}};
}
// One key press through the page's call.
json press(EngineState& s, const std::string& code, bool shift = false) {
  return call(s, "input", {{"key", keyArgs(code, shift)["event"]}});
}
}  // namespace

TEST(EngineApi, WorkedSequenceThroughCalls) {
  EngineState s;
  EXPECT_TRUE(call(s, "init", {{"platform", "mac"}}).is_null());
  EXPECT_EQ(call(s, "claims", keyArgs("Digit3")), true);
  // Key codes name physical keys, and shift is sent apart from them. The row is 3, Return,
  // Shift+5, Tab, dot and Shift+Return, the same as in the Editor's own worked sequence.
  for (auto [code, shift] : std::vector<std::pair<std::string, bool>>{
           {"Digit3", false}, {"Enter", false}, {"Digit5", true}, {"Tab", false}, {"Period", false}, {"Enter", true}})
    EXPECT_TRUE(press(s, code, shift)["notices"].is_array());
  json doc = call(s, "document");
  ASSERT_EQ(doc["tracks"][0]["entries"].size(), 2u);
  EXPECT_EQ(doc["tracks"][0]["entries"][0]["dotted"], true);
  EXPECT_EQ(doc["tracks"][0]["entries"][1]["duration"], 8);
  // A field at its default is left out of the document's JSON, so the test asks for its absence
  // and not for false.
  EXPECT_FALSE(doc["tracks"][0]["entries"][1].contains("dotted"));
  EXPECT_EQ(call(s, "cursor"), 2);
  // Looks into the Editor behind the calls: the six keys made four edits, and reading the document
  // added none.
  EXPECT_EQ(s.editor->undoStack.size(), 4u);
  EXPECT_TRUE(s.editor->redoStack.empty());
  EXPECT_EQ(call(s, "dirty"), true);
  call(s, "input", {{"markSaved", true}});
  EXPECT_EQ(call(s, "dirty"), false);
  EXPECT_EQ(call(s, "status")["duration"], 8);
  EXPECT_TRUE(call(s, "selection").is_null());
  const json keymap = call(s, "keymap");
  json save;
  // Bindings are searched by action, so the test does not depend on their order.
  for (const json& b : keymap["bindings"])
    if (b["action"] == "file.save") save = b;
  // On the mac platform the label uses the Command sign, and the binding is reported with meta.
  EXPECT_EQ(save["label"], "\u2318S");
  EXPECT_EQ(save["meta"], true);
}

TEST(EngineApi, ErrorsNeverThrow) {
  EngineState s;
  EXPECT_EQ(call(s, "frobnicate"), (json{{"error", "unknown call frobnicate"}}));
  // Calls the engine directly, because the helper writes its arguments from a JSON value and could
  // not send broken text.
  EXPECT_TRUE(json::parse(engineCall(s, "input", "{not json")).contains("error"));
  // A field of the wrong type is an error even when the rest of the event is well formed; the next
  // line does the same with a text for shift.
  EXPECT_TRUE(call(s, "input", {{"key", {{"code", 3}}}}).contains("error"));
  EXPECT_TRUE(call(s, "input", {{"key", {{"code", "Digit3"}, {"shift", "yes"}}}}).contains("error"));
  EXPECT_TRUE(call(s, "claims").contains("error"));
  EXPECT_TRUE(call(s, "init", {{"platform", "beos"}}).contains("error"));
  // Calls only tests once made are gone: the page makes every kind of input through "input".
  for (const char* gone :
       {"key", "runCommand", "syncCapsLock", "takeEffects", "markSaved", "clock", "audioLoaded", "audioEnded"})
    EXPECT_EQ(call(s, gone), (json{{"error", std::string("unknown call ") + gone}}));
  json script = call(s, "parseKeyScript", {{"text", "3 Shift+4"}});
  EXPECT_EQ(script["ok"], true);
  EXPECT_EQ(script["tokens"][1]["event"]["shift"], true);
  // A script that cannot be read is a normal answer with ok false, not an error object, since the
  // call itself was valid.
  EXPECT_EQ(call(s, "parseKeyScript", {{"text", "Hyper+1"}})["ok"], false);
  // A malformed settings value is ignored family by family.
  call(s, "init", {{"platform", "linux"}, {"stringModifiers", {{"Bass EADG", {{"none", "A"}}}, {"Guitar 6", 5}}}});
  // The 5 given for Guitar 6 is dropped, while the valid entry for Bass EADG still takes effect.
  EXPECT_EQ(call(s, "keymap")["modifiers"], (json{{"none", "A"}}));
  // Invalid UTF-8 is refused as malformed, not thrown.
  EXPECT_TRUE(json::parse(engineCall(s, "claims", "{\"event\":{\"code\":\"\xff\"}}")).contains("error"));
}

TEST(EngineApi, CatalogueAndDocumentFileRoundTrip) {
  EngineState s;
  call(s, "init", {{"platform", "windows"}});
  json all = call(s, "commands");
  EXPECT_EQ(all[0]["title"], "Section marker\u2026");
  json save;
  // Searched by id, since the position of a command in the catalogue may change.
  for (const json& c : all)
    if (c["id"] == "save") save = c;
  EXPECT_EQ(save["keys"], "Ctrl+S");
  EXPECT_EQ(save["action"], "file.save");
  json found = call(s, "searchCommands", {{"query", "tem"}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1]["id"], "tempo");
  EXPECT_EQ(call(s, "input", {{"command", {{"id", "metronome"}, {"args", json::object()}}}})["notices"],
            json::array({"Metronome on"}));

  press(s, "Digit7");
  press(s, "Digit0", true);
  // The answer is a JSON string that holds the whole file text, so it is unwrapped before it goes
  // back in through load.
  const std::string text = call(s, "documentFile").get<std::string>();
  call(s, "newDocument");
  // The new document must really be empty, or the load below could seem to work by leaving the old
  // notes in place.
  EXPECT_EQ(call(s, "cursor"), 0);
  EXPECT_EQ(call(s, "load", {{"text", text}}), (json{{"ok", true}}));
  EXPECT_EQ(call(s, "cursor"), 2);
  EXPECT_EQ(call(s, "dirty"), false);
  // Shift+0 was fret 10 on the second string; finding it again shows that the notes survived the
  // trip through text.
  EXPECT_EQ(call(s, "document")["tracks"][0]["entries"][1]["notes"][0]["fret"], 10);
  json refused = call(s, "load", {{"text", "not a file"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["message"].is_string());
  // A refused load leaves the current document and caret as they were.
  EXPECT_EQ(call(s, "cursor"), 2);
}

TEST(EngineApi, RestoreStateAfterReconnect) {
  EngineState s;
  call(s, "init", {{"platform", "linux"}});
  for (const char* code : {"Digit3", "Digit5", "Digit7"}) press(s, code);
  std::string file = call(s, "documentFile").get<std::string>();
  // A second init starts over with a new Editor, so the document and the settings have to be
  // brought back by separate calls.
  call(s, "init", {{"platform", "linux"}});
  // The file goes first: the caret is limited by the number of entries, so restoring it before the
  // load would limit it to an empty document.
  ASSERT_EQ(call(s, "load", {{"text", file}})["ok"], true);
  EXPECT_TRUE(
      call(
          s, "restoreState",
          {{"cursor", 99}, {"duration", 16}, {"metronome", true}, {"countIn", true}, {"triplet", false}, {"tuplet", 5}})
          .is_null());
  EXPECT_EQ(call(s, "cursor"), 3);  // never beyond the last entry
  EXPECT_EQ(call(s, "status")["tuplet"], 5);
  // Restoring is not an edit and must leave nothing to undo.
  EXPECT_TRUE(s.editor->undoStack.empty() && s.editor->redoStack.empty());
  // Values that do not fit are passed over one by one, while the valid caret and dirty flag in the
  // same call still apply.
  call(s, "restoreState", {{"cursor", 1}, {"duration", 3}, {"tuplet", 3}, {"dirty", true}});
  EXPECT_EQ(call(s, "cursor"), 1);
  EXPECT_EQ(call(s, "status")["duration"], 16);     // 3 is no note value
  EXPECT_EQ(call(s, "status")["tuplet"], nullptr);  // a group of 3 is the triplet flag
  EXPECT_EQ(call(s, "dirty"), true);
  EXPECT_EQ(call(s, "audioPlaying"), false);
}

namespace {
json keyInput(const std::string& code, bool ctrl = false) {
  json args = keyArgs(code);
  args["event"]["ctrl"] = ctrl;
  return {{"key", args["event"]}};
}
}  // namespace

TEST(EngineApi, OneAnswerPerInputCarriesTheViewOnlyAfterAChange) {
  EngineState s;
  call(s, "init", {{"platform", "linux"}});
  // Asking for the view brings it in the answer even though nothing was edited.
  json first = call(s, "input", {{"view", true}});
  ASSERT_TRUE(first.contains("view"));
  EXPECT_EQ(first["view"]["revision"], first["revision"]);
  EXPECT_EQ(first["view"], call(s, "scoreView"));

  json note = call(s, "input", {{"key", keyArgs("Digit3")["event"]}, {"clock", 2.5}});
  EXPECT_EQ(note["claimed"], true);
  // The page can compare revisions to see whether the content changed, so a note must give a new
  // one.
  EXPECT_NE(note["revision"], first["revision"]);
  EXPECT_EQ(note["view"]["revision"], note["revision"]);
  // Sent as the change from the view before: its one bar replaced.
  EXPECT_EQ(note["view"]["base"], first["revision"]);
  // The change says where to start, how many items to remove and what to put there: from bar 0,
  // one bar out and one in.
  EXPECT_EQ(note["view"]["bars"], json::parse(R"({"at":0,"remove":1,"insert":["\\ts(4 4) \\ks C \\clef F4 3.4.4"]})"));
  EXPECT_EQ(note["cursor"], 1);
  EXPECT_EQ(note["dirty"], true);
  EXPECT_TRUE(note["selection"].is_null());
  EXPECT_TRUE(note["audio"].is_null());
  EXPECT_EQ(note["audioPlaying"], false);
  EXPECT_EQ(note["status"], call(s, "status"));

  // Moves, modes and selections leave the content alone: no view, the rest as always.
  json select = call(s, "input", keyInput("ArrowLeft"));
  // Only code and shift are given; modifiers left out count as not pressed.
  select = call(s, "input", {{"key", {{"code", "ArrowRight"}, {"shift", true}}}});
  EXPECT_FALSE(select.contains("view"));
  EXPECT_EQ(select["revision"], note["revision"]);
  // The selection runs between caret positions, so 0 to 1 covers the first note.
  EXPECT_EQ(select["selection"], json::array({0, 1}));
  // An explicit request brings the view again although the revision has not moved.
  EXPECT_TRUE(call(s, "input", {{"view", true}}).contains("view"));

  // Effects are handed over once; a key the Editor does not claim takes nothing.
  json palette = call(s, "input", keyInput("KeyK", true));
  EXPECT_EQ(palette["effects"], json::parse(R"([{"type":"palette"}])"));
  EXPECT_EQ(call(s, "input", keyInput("F5")), (json{{"claimed", false}}));
  // An input without content is allowed and answers the current state. The palette effect was
  // handed over before, so the list is now empty.
  EXPECT_EQ(call(s, "input")["effects"], json::array());

  // Every kind of input, each answering its notices.
  struct Row {
    json input;
    json notices;
    bool view;
  };
  const std::vector<Row> rows = {
      {{{"command", {{"id", "tempo"}, {"args", {{"bpm", "90"}}}}}}, nullptr, true},
      {{{"key", keyArgs("Digit5")["event"]}}, json::array(), true},
      {{{"capsLock", true}}, json::array({"Upper octave on"}), false},
      {{{"audioLoaded", {{"path", "/music/song.mp3"}, {"duration", 61.0}, {"saved", nullptr}}}},
       json::array({"Loaded song.mp3 (1:01.0)"}),
       false},
      {{{"audioEnded", true}}, json::array(), false},
      {{{"markSaved", true}}, json::array(), false},
  };
  // The rows share one engine and run in order. Marking saved comes last so that the check below
  // finds the document clean.
  for (const Row& row : rows) {
    json answer = call(s, "input", row.input);
    ASSERT_FALSE(answer.contains("error")) << row.input << answer;
    if (!row.notices.is_null()) {
      EXPECT_EQ(answer["notices"], row.notices) << row.input;
    }
    EXPECT_EQ(answer.contains("view"), row.view) << row.input;
  }
  EXPECT_EQ(call(s, "input")["dirty"], false);
  // The song stays in the answers after the input that loaded it, although loading it sent no
  // view.
  EXPECT_EQ(call(s, "input")["audio"]["path"], "/music/song.mp3");
  json undo = call(s, "input", keyInput("KeyZ", true));
  EXPECT_TRUE(undo.contains("view"));

  // A fresh Editor starts its revisions again; its first answer carries the view.
  call(s, "init", {{"platform", "linux"}});
  EXPECT_TRUE(call(s, "input").contains("view"));

  // Each row has a wrong type or lacks a needed field, such as a command without an id or a song
  // without its duration.
  for (const json& bad : {json{{"key", 5}}, json{{"clock", "soon"}}, json{{"command", {{"args", json::object()}}}},
                          json{{"capsLock", "on"}}, json{{"audioLoaded", {{"path", "a"}}}}, json{{"view", 1}}})
    EXPECT_TRUE(call(s, "input", bad).contains("error")) << bad;
}

namespace {
// The page's side of a view sent as a change: each changed list spliced into the one shown.
json applied(const json& shown, const json& change) {
  // Starts from the change, so fields outside the four lists are taken over whole from it.
  json out = change;
  // The base only tells which view the change builds on. The whole view has no such field, so
  // leaving it in would break the comparison.
  out.erase("base");
  for (const char* name : {"bars", "contexts", "beats", "fingers"}) {
    const json& c = change[name];
    // A list may also come whole, as a plain array, and then replaces the one shown without
    // splicing.
    if (c.is_array()) continue;
    json list = shown[name];
    const auto at = c["at"].get<std::ptrdiff_t>();
    // Removal comes before insertion at the same place. Starting from a, b, c, with at 1, remove 1
    // and insert x and y, the result is a, x, y, c.
    list.erase(list.begin() + at, list.begin() + at + c["remove"].get<std::ptrdiff_t>());
    list.insert(list.begin() + at, c["insert"].begin(), c["insert"].end());
    out[name] = std::move(list);
  }
  return out;
}
}  // namespace

TEST(EngineApi, ViewChangesAddUpToTheWholeView) {
  EngineState s;
  call(s, "init", {{"platform", "linux"}});
  // The changes need a whole view to start from, so the first one is asked for outright.
  json shown = call(s, "input", {{"view", true}})["view"];
  auto key = [](const char* code, bool shift = false, bool ctrl = false) {
    return json{{"key", {{"code", code}, {"shift", shift}, {"ctrl", ctrl}}}};
  };
  // Notes at the end, one in the middle that moves every later barline, a deletion, an
  // undo, right-hand fingers, a tempo change in the head.
  std::vector<json> inputs;
  // Twelve quarters fill three bars of 4/4, so later edits have bars both before and after them
  // that should stay as they are.
  for (int i = 0; i < 12; ++i) inputs.push_back(key(i % 2 ? "Digit3" : "Digit5", i % 3 == 0));
  // Seven moves bring the caret from 12 to 5, into the second bar.
  for (int i = 0; i < 7; ++i) inputs.push_back(key("ArrowLeft"));
  inputs.push_back(key("Digit7"));
  inputs.push_back(key("Backspace"));
  inputs.push_back(key("KeyZ", false, true));
  // Two moves with shift select two notes, because pluckPattern refuses to work without a
  // selection.
  inputs.push_back(key("ArrowLeft", true));
  inputs.push_back(key("ArrowLeft", true));
  inputs.push_back(json{{"command", {{"id", "pluckPattern"}, {"args", {{"pattern", "im"}}}}}});
  inputs.push_back(json{{"command", {{"id", "tempo"}, {"args", {{"bpm", "90"}}}}}});
  for (const json& input : inputs) {
    json answer = call(s, "input", input);
    ASSERT_FALSE(answer.contains("error")) << input << answer;
    // Moves and selections send no view, so the one shown stays valid and is the base of the next
    // change.
    if (!answer.contains("view")) continue;
    // A change fits only the view it was made from; spliced into another, its positions would
    // point at the wrong items.
    EXPECT_EQ(answer["view"]["base"], shown["revision"]) << input;
    shown = applied(shown, answer["view"]);
    EXPECT_EQ(shown, call(s, "scoreView")) << input;
  }
  // After the last input the rebuilt view must be at the engine's own revision, so no change was
  // left unsent.
  EXPECT_EQ(shown["revision"], call(s, "input")["revision"]);
}

TEST(EngineApi, MarkSavedWithASavePointTakenBeforeAnEdit) {
  EngineState s;
  // No init comes first: a fresh state already takes input.
  call(s, "input", {{"key", keyArgs("Digit3")["event"]}});
  call(s, "input", {{"audioLoaded", {{"path", "/music/song.mp3"}, {"duration", 61.0}, {"saved", nullptr}}}});
  // The save point also holds the song, because opening or closing one changes what is saved. It
  // goes back unchanged as the value of markSaved.
  const json point = call(s, "savePoint");
  EXPECT_EQ(point["audio"]["path"], "/music/song.mp3");
  call(s, "input", {{"key", keyArgs("Digit5")["event"]}});  // typed while the write is pending
  // The point describes the document before the second note, so that note is still unsaved and
  // dirty stays on. A point taken now clears it.
  EXPECT_EQ(call(s, "input", {{"markSaved", point}})["dirty"], true);
  EXPECT_EQ(call(s, "input", {{"markSaved", call(s, "savePoint")}})["dirty"], false);
  // A save point without its revision is refused instead of being taken as a match.
  EXPECT_TRUE(call(s, "input", {{"markSaved", {{"audio", nullptr}}}}).contains("error"));
}

TEST(EngineApi, TuningForFindsThePresetWithThosePitchesInAnyFamily) {
  EngineState s;
  struct Case {
    std::string instrument;
    std::vector<int> pitches;
    std::string id, family;
  };
  // Pitches are MIDI note numbers from the lowest string up, so 28 is the low E of a bass.
  // Changing one to 26 still finds a preset in the same family.
  for (const Case& c : std::vector<Case>{
           {"bass", {28, 33, 38, 43}, "bass-eadg", "Bass EADG"},
           {"bass", {26, 33, 38, 43}, "bass-drop-d", "Bass EADG"},
           {"bass", {28, 33, 38, 43, 48}, "bass-eadgc", "Bass EADGC"},
           {"bass", {23, 28, 33, 38, 43, 48}, "bass-beadgc", "Bass BEADGC"},
           {"guitar", {35, 40, 45, 50, 55, 59, 64}, "guitar-7-b", "Guitar 7 (B)"},
           // A bass track tuned like a guitar stays a bass, in a tuning of its own.
           {"bass", {40, 45, 50, 55, 59, 64}, "custom", "Bass BEADGC"},
           {"bass", {24, 31, 36, 41}, "custom", "Bass EADG"},
           {"bass", {26, 33, 38, 43, 48}, "custom", "Bass BEADG"},
       }) {
    json t = call(s, "tuningFor", {{"instrument", c.instrument}, {"pitches", c.pitches}});
    // The id is custom when no preset of that instrument has exactly these pitches, but a family
    // is still given.
    EXPECT_EQ(t["id"], c.id) << t.dump();
    EXPECT_EQ(t["family"], c.family) << t.dump();
  }
  // These pitches do not rise from string to string, which scoreBroken requires of a tuning, so
  // the answer is null and not a custom tuning.
  EXPECT_TRUE(call(s, "tuningFor", {{"instrument", "guitar"}, {"pitches", {67, 60, 64, 69}}}).is_null());
}
