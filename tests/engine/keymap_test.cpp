#include <gtest/gtest.h>

#include "core/editor/commands.h"
#include "core/editor/editor.h"
#include "core/editor/key_actions.h"
#include "core/editor/keymap.h"

using namespace qb;

namespace {

KeyEvent ev(const std::string& code, bool shift = false, bool ctrl = false, bool alt = false, bool meta = false) {
  KeyEvent e;
  e.code = code;
  e.shift = shift;
  e.ctrl = ctrl;
  e.alt = alt;
  e.meta = meta;
  return e;
}

std::string describe(const KeyResolution& r) {
  if (r.isAction()) return r.action;
  if (r.isFret()) return "fret " + r.code + " " + modifierName(r.shift, r.ctrl, r.alt);
  return "nothing";
}

}  // namespace

TEST(Keymap, EveryActionKeyReachesItsRowOnEveryPlatform) {
  for (const char* platform : {"linux", "windows", "mac"}) {
    const bool mac = std::string(platform) == "mac";
    for (const KeyAction& a : keyActions()) {
      const KeyEvent event = ev(std::string(a.code), a.shift, a.mod && !mac, false, a.mod && mac);
      EXPECT_EQ(describe(resolveKey(event, defaultKeymap(), platform)), a.id) << platform;
    }
  }
  const Keymap& k = defaultKeymap();
  EXPECT_EQ(k.fretKey("Backquote")->caps, 0);
  EXPECT_EQ(k.fretKey("Digit0")->normal, 10);
  EXPECT_EQ(k.fretKey("Equal")->caps, 24);
  EXPECT_EQ(k.stringModifiers.at("8-string").at("Shift+Ctrl+Alt"), "low 8th");
  EXPECT_EQ(k.stringModifiers.at("Bass EADGC").count("Shift+Ctrl"), 0u);
  EXPECT_EQ(k.stringModifiers.at("Guitar 7 (B)").at("Ctrl+Alt"), "B (low)");
}

TEST(Keymap, AHeldKeyActsAgainOnlyForMovesDeletionUndoAndTheLike) {
  Editor e;
  for (const char* code : {"Digit3", "Digit5", "Digit7"}) e.key(ev(code));
  auto held = [](const char* code, bool shift = false, bool ctrl = false) {
    KeyEvent event = ev(code, shift, ctrl);
    event.repeat = true;
    return event;
  };
  e.key(held("Digit9"));
  e.key(held("Space"));
  EXPECT_EQ(e.entryCount(), 3) << "entry keys act once";
  e.key(held("ArrowLeft"));
  EXPECT_EQ(e.cursor, 2);
  e.key(held("Backspace"));
  EXPECT_EQ(e.entryCount(), 2);
  e.key(held("KeyZ", false, true));
  EXPECT_EQ(e.entryCount(), 3);
  e.key(held("Tab"));
  EXPECT_EQ(e.modes.duration, 8);
  e.key(held("KeyH"));
  EXPECT_TRUE(e.entries()[1].notes[0].tech.empty()) << "a technique key acts once";
}

TEST(Keymap, AnActionIdWithNoRowIsAnError) {
  Editor e;
  e.action("technique.kazoo");
  EXPECT_EQ(e.notices, (std::vector<std::string>{"Unknown action \"technique.kazoo\""}));
  for (const Command& c : commandTable())
    if (!c.action.empty()) EXPECT_TRUE(findKeyAction(c.action)) << c.id << " names " << c.action;
}

TEST(Keymap, ResolvesPerPlatform) {
  struct Row {
    const char* platform;
    KeyEvent event;
    const char* expected;
  };
  const Row rows[] = {
      {"linux", ev("Digit3", false, true), "fret Digit3 Ctrl"},
      {"windows", ev("KeyZ", false, true), "edit.undo"},
      {"linux", ev("KeyZ", true, true), "edit.redo"},
      {"mac", ev("KeyZ", false, false, false, true), "edit.undo"},
      {"mac", ev("KeyZ", false, true), "nothing"},
      {"mac", ev("Digit3", false, true), "fret Digit3 Ctrl"},
      {"mac", ev("Digit3", false, false, false, true), "nothing"},
      {"windows", ev("KeyZ", false, false, false, true), "nothing"},
      {"windows", ev("Digit3", false, false, false, true), "nothing"},
      {"linux", ev("Digit5", true, false, true), "fret Digit5 Shift+Alt"},
      {"linux", ev("Digit1", true, true, true), "fret Digit1 Shift+Ctrl+Alt"},
      {"linux", ev("Space", true), "nothing"},
      {"linux", ev("KeyZ", false, false, true), "nothing"},
      {"linux", ev("Tab", false, true), "nothing"},
      {"linux", ev("KeyH", false, false, true), "nothing"},
      {"linux", ev("CapsLock"), "mode.upperOctave"},
      {"linux", ev("CapsLock", true), "nothing"},
      {"linux", ev("ShiftLeft", true), "nothing"},
      {"mac", ev("ArrowLeft", true, false, false, true), "select.barLeft"},
      {"linux", ev("ArrowLeft", true, true), "select.barLeft"},
      {"linux", ev("BracketLeft", false, true), "audio.slower"},
      {"linux", ev("Backslash", true), "tab.playFromCursor"},
      // Redo's second key, off the Mac only.
      {"linux", ev("KeyY", false, true), "edit.redo"},
      {"windows", ev("KeyY", false, true), "edit.redo"},
      {"mac", ev("KeyY", false, false, false, true), "nothing"},
      {"linux", ev("KeyY", true, true), "nothing"},
      {"linux", ev("KeyW", false, true), "file.close"},
      {"mac", ev("KeyQ", false, false, false, true), "file.quit"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(describe(resolveKey(r.event, defaultKeymap(), r.platform)), r.expected)
        << r.platform << " " << r.event.code;
}

TEST(Keymap, ClaimsAndNames) {
  Editor mac(Editor::Options{defaultKeymap(), "mac", {}, {}, {}});
  EXPECT_TRUE(mac.claims(ev("ShiftLeft", true)));
  EXPECT_FALSE(mac.claims(ev("MetaLeft", false, false, false, true)));
  EXPECT_FALSE(mac.claims(ev("Digit3", false, false, false, true)));
  EXPECT_FALSE(mac.claims(ev("KeyQ", false, true))) << "Ctrl+letter stays the system's on a Mac";
  EXPECT_TRUE(mac.claims(ev("KeyJ", false, false, false, true))) << "an unbound letter is answered";
  EXPECT_TRUE(mac.claims(ev("Digit3", false, true)));
  mac.field = Field{};
  mac.field->kind = "chord";
  EXPECT_TRUE(mac.claims(ev("KeyQ", false, false, false, true)));

  EXPECT_EQ(modifierName(false, false, false), "none");
  EXPECT_EQ(modifierName(true, true, true), "Shift+Ctrl+Alt");
  EXPECT_EQ(modifierName(false, true, true), "Ctrl+Alt");
  EXPECT_EQ(modifierLabel("none"), "no modifier");
  EXPECT_EQ(modifierLabel("Shift+Alt"), "Shift+Alt");
  // keys as the table writes them, on a Mac, on Windows and Linux
  const struct {
    const char* keys;
    const char* mac;
    const char* other;
  } labels[] = {
      {"Mod+S", "\u2318S", "Ctrl+S"},       {"Mod+Shift+S", "\u2318\u21E7S", "Ctrl+Shift+S"},
      {"Shift+\\", "\u21E7\\", "Shift+\\"}, {"Alt+Ctrl+X", "\u2325\u2303X", "Alt+Ctrl+X"},
      {"Mod+[", "\u2318[", "Ctrl+["},       {"Space", "Space", "Space"},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(platformKeyLabel(l.keys, "mac"), l.mac) << l.keys;
    EXPECT_EQ(platformKeyLabel(l.keys, "windows"), l.other) << l.keys;
    EXPECT_EQ(platformKeyLabel(l.keys, "linux"), l.other) << l.keys;
  }
  EXPECT_EQ(fretKeyLabel("Backquote"), "`");
  EXPECT_EQ(fretKeyLabel("Digit0"), "0");
}

TEST(Keymap, ALetterThatDoesNothingSaysSo) {
  struct Row {
    const char* platform;
    KeyEvent event;
    bool claimed;
    std::vector<std::string> notices;
  };
  const Row rows[] = {
      {"linux", ev("KeyJ", false, true), true, {"Ctrl+J does nothing"}},
      {"linux", ev("KeyQ"), true, {"q does nothing"}},
      {"windows", ev("KeyJ", true, true, true), true, {"Ctrl+Shift+Alt+J does nothing"}},
      {"mac", ev("KeyJ", false, false, false, true), true, {"\u2318J does nothing"}},
      {"linux", ev("KeyJ", false, false, false, true), false, {}},  // Super+J is the desktop's
      {"linux", ev("F5"), false, {}},
      {"linux", ev("KeyY", false, true), true, {"Nothing to redo"}},
  };
  for (const Row& r : rows) {
    Editor e(Editor::Options{defaultKeymap(), r.platform, {}, {}, {}});
    EXPECT_EQ(e.claims(r.event), r.claimed) << r.platform << " " << r.event.code;
    if (r.claimed) EXPECT_EQ(e.key(r.event), r.notices) << r.platform << " " << r.event.code;
  }
}

TEST(Keymap, UserMapReplacesFamilyDefaultWhole) {
  Editor::Options options;
  options.modifierOverrides["Bass EADG"] = {{"none", "E"}, {"Shift+Ctrl", "A"}, {"Ctrl", "D"}, {"Alt", "G"}};
  Editor editor(options);
  EXPECT_EQ(editor.modifiers().count("Shift"), 0u);
  KeyEvent shift5 = ev("Digit5", true);
  EXPECT_EQ(editor.key(shift5), (std::vector<std::string>{"No string on Shift in Bass EADG"}));
  EXPECT_EQ(editor.entryCount(), 0);
  editor.modifierOverrides["Bass EADG"].erase("none");
  EXPECT_EQ(editor.key(ev("Digit5")), (std::vector<std::string>{"No string on no modifier in Bass EADG"}));
  // A family with no table at all gives an empty map.
  EXPECT_TRUE(modifiersFor(defaultKeymap(), {}, "Banjo").empty());
}
