// Seeded runs of every palette command with random and hostile argument texts,
// mixed with key presses and song events. After every step the score
// invariants hold; a step that makes no undo step leaves the Document, caret
// and selection exactly as they were; one that does records the Document as it was.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "core/editor/commands.h"
#include "core/editor/editor.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

using test::invariantBroken;

// Builds 80,000 characters of valid note names, so a parser that splits its text into names gets
// 40,000 of them.
std::string hugeText() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "D A ";
  return s;
}

// The list is built on the first call and shared from then on, so the large strings are not made
// again for each seed. References to it stay valid until the program ends.
const std::vector<std::string>& hostileTexts() {
  // The entry with an embedded zero byte needs its explicit length of 4, or the string would end
  // after the "3". An entry listed twice, like "G", is drawn twice as often. Adding or removing
  // entries changes what each seed picks.
  static const std::vector<std::string> texts = {
      "",
      " ",
      "\t\n",
      hugeText(),
      std::string(100000, '9'),
      "NaN",
      "nan",
      "-nan",
      "inf",
      "-inf",
      "1e309",
      "-1e309",
      "1e-309",
      "-0",
      "-0.0",
      "+0",
      "+",
      "-",
      ".",
      "1.",
      ".5",
      "0x10",
      "99999999999999999999",
      "-99999999999999999999",
      "é",
      "♯",
      "♭",
      "½",
      "Bb♭",
      "E♯1",
      "日本語",
      "\xff\xfe\xfd",
      std::string("3\0 4", 4),
      "\"",
      "\\",
      "'; DROP",
      "🎸",
      "1/0",
      "0/0",
      "3/0",
      "4/-4",
      "32/32",
      "33/4",
      "1 1/2 steps steps",
      // readable values for every command, so the runs also succeed often
      "3",
      "5",
      "6",
      "7",
      "2",
      "-2",
      "+1",
      "12",
      "24",
      "-24",
      "25",
      "0",
      "none",
      "off",
      "1/2",
      "1/4",
      "full",
      "1.5",
      "2 steps",
      "pima",
      "im",
      "p i, m a",
      "x",
      "Drop D",
      "drop-d",
      "standard",
      "guitar standard",
      "BEADG",
      "DADGAD",
      "7-string",
      "D A D G",
      "C G C F",
      "B E A D G",
      "E A D G B E",
      "E",
      "A",
      "D",
      "G",
      "B (low)",
      "low",
      "C#",
      "Bb1",
      "F#-1",
      "G9",
      "3/4",
      "6/8",
      "7/8",
      "G",
      "Bb",
      "F#",
      "Cb",
      "90",
      "20",
      "400",
      "401",
      "yes",
      "no",
      "Exercise 2",
      "Verse",
  };
  return texts;
}

// Runs one reproducible sequence on a fresh Editor. The random numbers are taken with a plain
// remainder from mt19937, whose output the standard fixes, while the standard distributions may
// differ between libraries. A failed ASSERT leaves this function only, so the remaining seeds
// still run.
void runSeed(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  Editor e;
  // Odd seeds start on a guitar, even ones on the Editor's own starting document.
  if (seed % 2) e.load(newDocument(tuningPreset("guitar-standard")));
  // Collects what was done in order, so a failure message shows the steps that led to it.
  std::ostringstream trail;
  const auto& texts = hostileTexts();
  const std::vector<Command>& table = commandTable();
  const char* const keys[] = {"3",           "5",
                              "Shift+7",     "Alt+2",
                              "Ctrl+9",      "`",
                              "=",           "Space",
                              "Return",      "Shift+Left",
                              "Shift+Right", "Left",
                              "Right",       "Ctrl+Shift+Left",
                              "b",           "x",
                              ";",           "Tab",
                              "Shift+Tab",   ".",
                              "Ctrl+Z",      "Ctrl+Shift+Z",
                              "Ctrl+R",      "Ctrl+E",
                              "Esc",         "Backspace",
                              "\\",          "[",
                              "]",           "Shift+[",
                              "Shift+]",     "Ctrl+[",
                              "Ctrl+]",      "Shift+\\"};
  // Holds ordinary times beside negative, not-a-number, infinite and huge ones. The saved audio
  // below picks with a literal 10, which must stay equal to the number of values here.
  const double times[] = {0,
                          3,
                          12.5,
                          99.99,
                          250,
                          -1,
                          -0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          1e308};
  for (int step = 0; step < steps; ++step) {
    // The state is copied before the step, since the checks at the end compare against it
    // whichever branch runs.
    const Document before = e.doc;
    const int caret = e.cursor;
    const auto sel = e.selection();
    const std::size_t undo = e.undoStack.size();
    // One draw picks the kind of step: 0 to 34 a key, 35 to 39 a clock, 40 to 42 a loaded song, 43
    // the end of a song, and 44 to 99 a command, so 56 in 100 are commands.
    const int pick = static_cast<int>(rng() % 100);
    if (pick < 35) {
      const char* token = keys[rng() % (sizeof keys / sizeof *keys)];
      trail << token << " ";
      test::press(e, token);
    } else if (pick < 40) {
      const double t = times[rng() % (sizeof times / sizeof *times)];
      trail << "[clock " << t << "] ";
      // The clock keeps its own copy of the time and answers it for all later steps, until another
      // clock step replaces it.
      e.clock = [t] { return t; };
    } else if (pick < 43) {
      const double d = times[rng() % (sizeof times / sizeof *times)];
      trail << "[song " << d << "] ";
      std::optional<SavedAudio> saved;
      // Braces evaluate their values from left to right, which keeps the order of the draws fixed.
      // The factor of ten pushes the last value further out: 1e308 becomes infinity.
      if (rng() % 2) saved = SavedAudio{"/s.mp3", times[rng() % 10], times[rng() % 10], times[rng() % 10] * 10};
      e.audioLoaded(rng() % 2 ? "/songs/a.mp3" : texts[rng() % texts.size()], d, saved);
    } else if (pick < 44) {
      trail << "[ended] ";
      e.audioEnded();
    } else {
      const Command& c = table[rng() % table.size()];
      std::map<std::string, std::string> args;
      // Each argument is left out one time in eight, so commands also meet missing values, and the
      // next line adds an unknown one in about one run of twenty.
      for (const CommandArg& a : c.args)
        if (rng() % 8) args[a.name] = texts[rng() % texts.size()];
      if (rng() % 20 == 0) args["unexpected"] = "3";
      trail << "[" << c.id;
      for (const auto& [k, v] : args) trail << " " << k << "=" << v.substr(0, 12);
      trail << "] ";
      // About one command in fifty gets a hostile text as its id, to try names that are mostly not
      // in the table.
      e.runCommand(rng() % 50 ? c.id : texts[rng() % texts.size()], args);
    }
    // An open field would swallow the keys of the rest of the run.
    if (e.field) test::press(e, "Esc");
    // Only the last 600 characters of the trail are kept. The text is built before the checks
    // because each of them appends it.
    const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " +
                              trail.str().substr(trail.str().size() > 600 ? trail.str().size() - 600 : 0);
    ASSERT_EQ(invariantBroken(e), "") << where;
    // The size of the undo stack tells which promise applies. If it is unchanged, nothing may have
    // changed; if it grew by one, the newest step must hold the earlier document. A step that
    // shrinks the stack, as an undo does, is covered by the invariants alone.
    if (e.undoStack.size() == undo) {
      ASSERT_TRUE(e.doc == before) << "document changed without an undo step; " << where;
      if (pick >= 35) {  // keys move the caret; nothing else may without a change
        ASSERT_EQ(e.cursor, caret) << where;
        ASSERT_EQ(e.selection(), sel) << where;
      }
    } else if (e.undoStack.size() == undo + 1) {
      ASSERT_TRUE(e.undoStack.back().doc == before) << "the undo step is not the document as it was; " << where;
    }
  }
}

}  // namespace

TEST(RandomCommands, HostileArgumentsKeepTheInvariants) {
  // Four seeds of 1500 steps make 6000 in all, half on each starting instrument.
  for (unsigned seed = 1; seed <= 4; ++seed) runSeed(seed, 1500);
}
