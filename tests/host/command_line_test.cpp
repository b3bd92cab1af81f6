/*
 * Feeds argument lists and working directories to the command line parser and compares the
 * resulting action and file, then checks pieces of the help and version texts.
 */
#include <gtest/gtest.h>

#include "host/command_line.h"

using namespace qb::host;

TEST(CommandLine, NothingOrOnePathTakenAsGivenOrAQuestion) {
  using enum LineAction;
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    LineAction action;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {{}, "/home/u", open, std::nullopt},
      {{"/tmp/riff.quillbar"}, "/home/u", open, "/tmp/riff.quillbar"},
      {{"riff.quillbar"}, "/home/u", open, "/home/u/riff.quillbar"},
      {{"../b/*.quillbar"}, "/home/u/a/", open, "/home/u/a/../b/*.quillbar"},
      {{"~/$HOME riff.quillbar"}, "/", open, "/~/$HOME riff.quillbar"},
      {{"-x"}, "/home/u", open, "/home/u/-x"},
      {{"riff.quillbar"}, "", open, "riff.quillbar"},
      {{"a.quillbar", "b.quillbar"}, "/home/u", wrong, std::nullopt},
      {{"--help"}, "/home/u", help, std::nullopt},
      {{"-h"}, "/home/u", help, std::nullopt},
      {{"--version"}, "/home/u", version, std::nullopt},
      {{"--frobnicate"}, "/home/u", wrong, std::nullopt},
      {{"--help", "riff.quillbar"}, "/home/u", wrong, std::nullopt},
      // A file that happens to be named like an option.
      {{"--", "--help"}, "/home/u", open, "/home/u/--help"},
      {{"--"}, "/home/u", open, std::nullopt},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.args, c.cwd);
    EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
    EXPECT_EQ(line.file, c.file) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, HelpAndVersionTexts) {
  EXPECT_TRUE(helpText().starts_with(kUsage));
  EXPECT_NE(helpText().find("--version"), std::string::npos);
  EXPECT_EQ(versionText("1.2.3"), "quillbar 1.2.3\n");
}
