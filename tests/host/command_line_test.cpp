#include <gtest/gtest.h>

#include "host/command_line.h"

using namespace qb::host;

TEST(CommandLine, NothingOrOnePathTakenAsGiven) {
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    bool ok;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {{}, "/home/u", true, std::nullopt},
      {{"/tmp/riff.quillbar"}, "/home/u", true, "/tmp/riff.quillbar"},
      {{"riff.quillbar"}, "/home/u", true, "/home/u/riff.quillbar"},
      {{"../b/*.quillbar"}, "/home/u/a/", true, "/home/u/a/../b/*.quillbar"},
      {{"~/$HOME riff.quillbar"}, "/", true, "/~/$HOME riff.quillbar"},
      {{"-x"}, "/home/u", true, "/home/u/-x"},
      {{"riff.quillbar"}, "", true, "riff.quillbar"},
      {{"a.quillbar", "b.quillbar"}, "/home/u", false, std::nullopt},
  };
  for (const Case& c : cases) {
    CommandLine line = parseCommandLine(c.args, c.cwd);
    EXPECT_EQ(line.ok, c.ok) << testing::PrintToString(c.args);
    EXPECT_EQ(line.file, c.file) << testing::PrintToString(c.args);
  }
}
