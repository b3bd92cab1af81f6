/*
 * Feeds run() two unusable blobs and checks that it returns 101 and prints exactly the expected
 * line on stderr.
 */
#include <gtest/gtest.h>

#include "host/content_table.h"
#include "host/run.h"

using namespace qb::host;

TEST(Run, ADamagedContentTableEndsStartUpWith101) {
  struct Case {
    std::vector<std::uint8_t> blob;
    std::string message;
  };
  // The first blob fails as a table; the second is a packed table that lacks index.html.
  const Case cases[] = {
      {{'J', 'U', 'N', 'K', 0, 0, 0, 0}, "quillbar: The packed page is damaged: no table header\n"},
      {packContent({{"/app.js", "x"}}), "quillbar: The packed page has no index.html\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.blob), 101);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}
