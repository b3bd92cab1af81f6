/*
 * Checks command search against the command table, and the reading and naming of bend amounts. Ids
 * are compared as ordered lists, so the order of results counts.
 */
#include <gtest/gtest.h>

#include "core/editor/commands.h"

using namespace qb;

namespace {
std::vector<std::string> ids(const std::string& query) {
  std::vector<std::string> out;
  for (const Command* c : searchCommands(query)) out.push_back(c->id);
  return out;
}
}  // namespace

TEST(CommandCatalogue, SearchMatchesWordBeginnings) {
  std::vector<std::string> all;
  for (const Command& c : commandTable()) all.push_back(c.id);
  EXPECT_EQ(ids(""), all);
  EXPECT_EQ(ids("   "), all);
  struct Row {
    const char* query;
    std::vector<std::string> expected;
  };
  // Case is ignored but punctuation is not: "count in" finds countIn, "count-in" finds nothing.
  for (const Row& r : {Row{"tem", {"section", "tempo"}}, Row{"gp", {"exportGp"}}, Row{"midi", {"exportMidi"}},
                       Row{"on/", {"metronome", "countIn"}}, Row{"off", {}}, Row{"count-in", {}},
                       Row{"count in", {"countIn"}}, Row{"TUNE str", {"tuneString"}}})
    EXPECT_EQ(ids(r.query), r.expected) << r.query;
}

TEST(CommandCatalogue, BendAmounts) {
  struct Row {
    const char* text;
    int amount;
  };
  // Amounts count quarter steps: "1 1/2 steps" is 1.5 * 4 = 6. The largest one accepted here is
  // "2", giving 8; "3" is refused below.
  for (Row r : {Row{"1/2", 2}, Row{"\u00bd step", 2}, Row{"0.5", 2}, Row{" Full ", 4}, Row{"1 1/2 steps", 6},
                Row{"1\u00bd", 6}, Row{"quarter", 1}, Row{"2", 8}, Row{"whole step", 4}})
    EXPECT_EQ(parseBendAmount(r.text), r.amount) << r.text;
  for (const char* bad : {"3", "", "steps", "1/3", "half half"}) EXPECT_FALSE(parseBendAmount(bad)) << bad;
  EXPECT_EQ(bendName(2), "half step");
  EXPECT_EQ(bendName(4), "full step");
}
