#include <gtest/gtest.h>

#include "core/editor/key_token.h"

using namespace qb;

TEST(KeyToken, ParsesNamesAndModifiers) {
  struct Row {
    const char* token;
    const char* platform;
    const char* code;
    bool shift, ctrl, alt, meta;
  };
  const Row rows[] = {
      {"Shift+3", "linux", "Digit3", true, false, false, false},
      {"Mod+Z", "mac", "KeyZ", false, false, false, true},
      {"Mod+Z", "windows", "KeyZ", false, true, false, false},
      {"Opt+1", "linux", "Digit1", false, false, true, false},
      {"Cmd+Ctrl+Alt+q", "linux", "KeyQ", false, true, true, true},
      {"Shift+Shift+Esc", "linux", "Escape", true, false, false, false},
      {"`", "linux", "Backquote", false, false, false, false},
      {"\\", "linux", "Backslash", false, false, false, false},
      {"Mod+Shift+Left", "linux", "ArrowLeft", true, true, false, false},
      {"Return", "linux", "Enter", false, false, false, false},
  };
  for (const Row& r : rows) {
    KeyTokenResult k = parseKeyToken(r.token, r.platform);
    ASSERT_TRUE(k.ok) << r.token << ": " << k.message;
    EXPECT_EQ(k.event.code, r.code) << r.token;
    EXPECT_EQ(std::vector<bool>({k.event.shift, k.event.ctrl, k.event.alt, k.event.meta}),
              std::vector<bool>({r.shift, r.ctrl, r.alt, r.meta}))
        << r.token;
  }
}

TEST(KeyToken, RefusesUnknownNames) {
  EXPECT_EQ(parseKeyToken("Foo", "linux").message, "unknown key \"Foo\" in \"Foo\"");
  EXPECT_EQ(parseKeyToken("Hyper+1", "linux").message, "unknown modifier \"Hyper\" in \"Hyper+1\"");
  EXPECT_EQ(parseKeyToken("Shift+", "linux").message, "unknown key \"\" in \"Shift+\"");
  EXPECT_EQ(parseKeyToken("esc", "linux").message, "unknown key \"esc\" in \"esc\"");
  // The key name is checked before the modifiers.
  EXPECT_EQ(parseKeyToken("Hyper+Foo", "linux").message, "unknown key \"Foo\" in \"Hyper+Foo\"");
}

TEST(KeyToken, ScriptsSplitAtWhitespace) {
  KeyScriptResult r = parseKeyScript("  3\tReturn\n Shift+5  ", "linux");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.tokens.size(), 3u);
  EXPECT_EQ(r.tokens[2].token, "Shift+5");
  EXPECT_TRUE(r.tokens[2].event.shift);
  EXPECT_TRUE(parseKeyScript(" \n ", "linux").tokens.empty());
  KeyScriptResult bad = parseKeyScript("3 Foo 4", "linux");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "unknown key \"Foo\" in \"Foo\"");
}
