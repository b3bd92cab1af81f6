// Long seeded runs of mixed key presses; the score invariants must hold after
// every press, and undoing everything must give back the starting document.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "core/editor/editor.h"
#include "editor_test_support.h"

using namespace qb;

namespace {

using test::invariantBroken;

// The key picker below uses the literal counts 13 for these keys and 7 for the modifiers, so both
// must change along with the arrays.
const char* const kFretKeys[] = {"`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="};
const char* const kModifiers[] = {"", "Shift+", "Ctrl+", "Alt+", "Shift+Ctrl+", "Shift+Alt+", "Ctrl+Alt+"};
const char* const kActions[] = {"Space",
                                "Return",
                                "Shift+Return",
                                "Tab",
                                "Shift+Tab",
                                ".",
                                "'",
                                ";",
                                "m",
                                "l",
                                "Ctrl+I",
                                "Left",
                                "Right",
                                "Shift+Left",
                                "Shift+Right",
                                "Ctrl+Shift+Left",
                                "Ctrl+Shift+Right",
                                "Ctrl+Z",
                                "Ctrl+Shift+Z",
                                "Esc",
                                "Backspace",
                                "h",
                                "s",
                                "x",
                                "b",
                                "e",
                                "Up",
                                "Down",
                                "Ctrl+C",
                                "Ctrl+V",
                                "Ctrl+D",
                                "Ctrl+Shift+D",
                                "Ctrl+R",
                                "Ctrl+E",
                                "/",
                                "f",
                                "CapsLock",
                                "Shift+\\",
                                "Ctrl+K"};

// Presses random keys on an Editor that begins with the given document, then walks the whole
// history back and forth. Odd seeds run as a Mac and even ones as Linux, which decides how
// modifiers are written.
void runSeed(unsigned seed, const Document& start, int presses) {
  Editor e(Editor::Options{defaultKeymap(), seed % 2 ? "mac" : "linux", {}, {}, start});
  e.cursor = 0;
  std::mt19937 rng(seed);
  std::ostringstream trail;
  for (int step = 0; step < presses; ++step) {
    std::string token;
    // Of 100 draws, 0 to 54 press a fret key with a random modifier, 55 to 57 start a tuplet, and
    // 58 to 99 press an action key.
    const int pick = static_cast<int>(rng() % 100);
    if (pick < 55) {
      token = std::string(kModifiers[rng() % 7]) + kFretKeys[rng() % 13];
    } else if (pick < 58) {
      // Group modes of every size, as the tuplet command starts them.
      e.notices.clear();
      // No key is pressed here, so the loop goes straight on, and the state this leaves is first
      // checked after the next press.
      e.startTuplet(tupletSizes[rng() % tupletSizes.size()]);
      trail << "[tuplet] ";
      continue;
    } else {
      // On a Mac the four letters of "Ctrl" are swapped and the plus sign stays, so "Ctrl+Shift+Z"
      // becomes "Cmd+Shift+Z". Fret keys keep their Ctrl, as the test on pick excludes them.
      token = kActions[rng() % (sizeof kActions / sizeof *kActions)];
    }
    // Bound actions use the command modifier: Cmd on a Mac.
    if (e.platform == "mac" && pick >= 58 && token.compare(0, 5, "Ctrl+") == 0) token.replace(0, 4, "Cmd");
    // One press in five has caps lock on and one in ten counts as a repeat from a held key. Both
    // are drawn for each press, whatever the key.
    const bool caps = rng() % 5 == 0;
    const bool repeat = rng() % 10 == 0;
    trail << token << (caps ? "{caps}" : "") << (repeat ? "{rep}" : "") << " ";
    test::press(e, token, caps, repeat);
    // An open field would swallow the rest of the run; close it as Esc would.
    if (e.field) test::press(e, "Esc");
    const std::string broken = invariantBroken(e);
    // The trail is printed whole here, so the sequence can be replayed by hand. A failure returns
    // at once and skips the undo check.
    ASSERT_EQ(broken, "") << "seed " << seed << " step " << step << ": " << trail.str();
  }
  // The result and the number of steps are saved first, because undoing empties the stack that
  // would tell how often to redo. Undo must reach the start exactly, so the history has to go back
  // to the first change; the same number of redos must then rebuild the end.
  const Document end = e.doc;
  const std::size_t steps = e.undoStack.size();
  while (!e.undoStack.empty()) e.undo();
  EXPECT_EQ(e.doc, start) << "seed " << seed;
  for (std::size_t i = 0; i < steps; ++i) e.redo();
  EXPECT_EQ(e.doc, end) << "seed " << seed;
}

}  // namespace

TEST(RandomKeys, InvariantsHoldAndUndoReturnsTheStart) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // The remainder by 3 picks the tuning and the parity picks the platform, so six seeds cover
    // each pairing once: seeds 3 and 6 use the guitar, 1 and 4 the six-string bass, 2 and 5 the
    // default.
    Document start = seed % 3 == 0 ? newDocument(tuningPreset("guitar-7-b")) : newDocument();
    if (seed % 3 == 1) start = newDocument(tuningPreset("bass-beadgc"));
    runSeed(seed, start, 1500);
  }
}
