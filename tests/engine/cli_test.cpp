/*
 * Feeds JSON step scripts straight to the step runner and checks its exit code, error text and
 * output. The tests expect 0 for a good run, 1 for a document that can't be opened and 2 for
 * malformed steps.
 */
#include <gtest/gtest.h>

#include "core/api/step_run.h"
#include "core/file/document_file.h"

using namespace qb;

namespace {
StepRunResult run(const std::string& steps, const std::string& platform = "linux",
                  std::optional<std::string> doc = std::nullopt) {
  return runStepScript(StepRunOptions{platform, std::move(doc)}, steps);
}
}  // namespace

TEST(CliRun, WorkedSequenceAndOutputKeys) {
  StepRunResult r = run(R"(["3", "Return", "Shift+5", "Tab", ".", "Shift+Return",
                          {"key": "5", "capsLock": true}, {"key": "6", "repeat": true},
                          {"capsLock": false}, {"cmd": "save"}, {"markSaved": true}])");
  ASSERT_EQ(r.exitCode, 0) << r.error;
  const Json& out = r.output;
  // EXPECT lets the loop go on, so one run names all the missing keys.
  for (const char* key :
       {"steps", "cursor", "selection", "status", "audio", "audioPlaying", "dirty", "undo", "redo", "modifiers",
        "modifierOverrides", "layout", "tex", "beats", "lineBreaks", "fingers", "fingerStack", "textTab", "file"})
    EXPECT_TRUE(out.contains(key)) << key;
  // The indexes below count steps from 0: 1 is Return, 6 the "5" with Caps Lock, 7 the held "6", 8
  // the Caps Lock change alone and 9 the save command.
  ASSERT_EQ(out["steps"].size(), 11u);
  EXPECT_EQ(out.at("steps").at(1).at("notices").at(0), "Stack: the next fret key adds a note to the last entry");
  EXPECT_EQ(out.at("steps").at(6).at("notices"), Json::array({"Upper octave on"}));
  // The held 6 is dropped, but its event still reports Caps Lock off.
  EXPECT_EQ(out.at("steps").at(7).at("notices"), Json::array({"Upper octave off"}));
  // Step 7 has already reported Caps Lock off, so saying it again changes nothing and gives no
  // notice.
  EXPECT_EQ(out.at("steps").at(8).at("notices"), Json::array());
  EXPECT_EQ(out["steps"][9]["effects"], Json::parse(R"([{"type": "save", "as": false}])"));
  EXPECT_EQ(out["cursor"], 3);
  EXPECT_EQ(out["undo"], 5);
  // markSaved is the last step, so the edits before it no longer count as unsaved.
  EXPECT_EQ(out["dirty"], false);
  EXPECT_EQ(out["layout"]["entryBar"].size(), 3u);
  DocumentFile file = parseDocumentFile(out["file"].get<std::string>());
  ASSERT_TRUE(file.ok);
  // The third entry was typed as 5 with the upper octave on: 5 + 12 = 17.
  EXPECT_EQ(file.doc.tracks[0].entries[2].notes[0].fret, 17);
}

TEST(CliRun, OpensADocumentFirst) {
  Document doc = newDocument(tuningPreset("guitar-standard"));
  Entry e;
  e.notes.push_back(Note{5, 3, {}, 0, false, 0, "", false, nullptr});
  doc.tracks[0].entries.push_back(e);
  StepRunResult r = run(R"(["Shift+Alt+1"])", "mac", formatDocumentFile(doc));
  ASSERT_EQ(r.exitCode, 0) << r.error;
  EXPECT_EQ(r.output["cursor"], 2);
  EXPECT_EQ(r.output["modifiers"]["Shift+Alt"], "e");
  // "{}" is valid JSON but not a document, and fails with 1 although the step list is fine.
  EXPECT_EQ(run("[]", "linux", std::string("{}")).exitCode, 1);
}

TEST(CliRun, MalformedStepsStopTheRun) {
  struct Row {
    const char* steps;
    const char* error;
  };
  // Messages are compared in full, so a new wording must be changed here too. In the first row a
  // good step precedes the bad one, and the run still ends with 2.
  const Row rows[] = {
      {R"(["3", "Foo"])", "unknown key \"Foo\" in \"Foo\""},
      {R"(["Hyper+1"])", "unknown modifier \"Hyper\" in \"Hyper+1\""},
      {R"({"steps": []})", "quillbar-cli run: standard input must be a JSON array of steps"},
      {R"([3])", "a step must be a key token or an object"},
      {R"([{"key": "3", "capsLock": "yes"}])", "step member \"capsLock\" must be true or false"},
      {R"([{"cmd": "tuplet", "args": {"size": 5}}])", "command argument \"size\" must be a text"},
      {R"([{"frob": 1}])", "unknown step {\"frob\":1}"},
  };
  for (const Row& row : rows) {
    StepRunResult r = run(row.steps);
    EXPECT_EQ(r.exitCode, 2) << row.steps;
    EXPECT_EQ(r.error, row.error) << row.steps;
  }
}
