/*
 * Checks when drawing falls back to software: with no usable render node, or when the settings
 * passed in ask for it.
 */
#include <gtest/gtest.h>

#include "host/gl_choice.h"
#include "test_folder.h"

using namespace qb::host;

TEST(GlChoice, WithoutARenderNodeGlIsSoftware) {
  // A missing render node decides alone, even beside "0" and a hardware driver name.
  EXPECT_TRUE(softwareGl({false, std::nullopt, std::nullopt}));
  EXPECT_TRUE(softwareGl({false, "0", "radeonsi"}));
}

TEST(GlChoice, AGpuKeepsCompositingUnlessMesaIsToldToUseTheCpu) {
  // "0" and an empty value count as not asked for; "1" and "True" count.
  EXPECT_FALSE(softwareGl({true, std::nullopt, std::nullopt}));
  EXPECT_FALSE(softwareGl({true, "0", std::nullopt}));
  EXPECT_FALSE(softwareGl({true, "", "iris"}));
  EXPECT_TRUE(softwareGl({true, "1", std::nullopt}));
  EXPECT_TRUE(softwareGl({true, "True", std::nullopt}));
  EXPECT_TRUE(softwareGl({true, std::nullopt, "llvmpipe"}));
  EXPECT_TRUE(softwareGl({true, std::nullopt, "softpipe"}));
}

TEST(GlChoice, OnlyAnOpenableRenderNodeCounts) {
  qb::host::test::TestFolder dri;
  EXPECT_FALSE(hasRenderNode(dri / "missing"));
  // This file can be opened, but its name is not that of a render node.
  qb::host::test::writeRaw(dri / "card0", "");
  EXPECT_FALSE(hasRenderNode(dri.path.string()));
  qb::host::test::writeRaw(dri / "renderD128", "");
  EXPECT_TRUE(hasRenderNode(dri.path.string()));
}
