/*
 * Checks parsing against tables of good and bad texts, then the order of versions, the difference
 * between equal rank and equality, and printing.
 */
#include "shell/semver.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Semver, ReadsEachPartOfAText) {
  // Refused texts leave the later members out; those are empty or zero and are not read, as the
  // loop skips the field checks for them.
  struct Case {
    std::string text;
    bool valid;
    std::uint64_t major, minor, patch;
    std::string pre, build;
  };
  const Case cases[] = {
      {"1.2.55", true, 1, 2, 55, "", ""},
      {"0.0.0", true, 0, 0, 0, "", ""},
      {"10.20.30-rc.1+build.7", true, 10, 20, 30, "rc.1", "build.7"},
      {"1.2.3+exp-sha.5114f85", true, 1, 2, 3, "", "exp-sha.5114f85"},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.2.x", false},
      {"1.2.3-", false},
      {"1.2.3-a..b", false},
      {"", false},
      {"-1.2.3", false},
  };
  for (const auto& c : cases) {
    const auto version = parse_semver(c.text);
    // Comparing with the expected flag covers both directions, a good text refused and a bad one
    // accepted.
    ASSERT_EQ(version.ok(), c.valid) << c.text;
    if (!version) continue;
    EXPECT_EQ(version->major, c.major) << c.text;
    EXPECT_EQ(version->minor, c.minor) << c.text;
    EXPECT_EQ(version->patch, c.patch) << c.text;
    EXPECT_EQ(version->pre, c.pre) << c.text;
    EXPECT_EQ(version->build, c.build) << c.text;
  }
}

TEST(Semver, ParsesAndOrdersByPrecedence) {
  // Each text ranks just above the one before it. beta.2 before beta.11 shows that numbers are
  // compared by value, since as plain text they would swap.
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",            "1.1.0",         "2.0.0"};
  // Stopping one short keeps i + 1 in range. Each neighbouring pair is compared both ways round,
  // so the sign must flip with the arguments.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semver(ascending[i]);
    auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(compare_semver_precedence(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_semver_precedence(*higher, *lower), 0);
  }
  const auto with_build = *parse_semver("1.2.55+build.1");
  const auto plain = *parse_semver("1.2.55");
  EXPECT_EQ(compare_semver_precedence(with_build, plain), 0);
  // The two rank the same, yet the build metadata makes them different versions.
  EXPECT_FALSE(semver_equal(with_build, plain));
  EXPECT_EQ(semver_text(with_build), "1.2.55+build.1");
}

TEST(Semver, RefusesMalformedTexts) {
  // The leading space shows that the text is not trimmed, and the last entry has a patch number
  // too large for 64 bits.
  for (const char* text : {"1", "1.2", "1.2.3.4", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b",
                           "a.b.c", " 1.2.3", "1.2.99999999999999999999"}) {
    EXPECT_FALSE(parse_semver(text)) << text;
  }
  // Allowed because 0a is not purely digits and build metadata may have leading zeros, unlike the
  // 01 above.
  EXPECT_TRUE(parse_semver("1.2.3-0a.1+001"));
}

}  // namespace
}  // namespace shell
