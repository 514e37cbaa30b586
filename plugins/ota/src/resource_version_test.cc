/*
 * Checks which version texts are accepted, how they are displayed, the error texts for the others,
 * and the ordering. The tables hold the edge cases, such as the largest revision and the first one
 * beyond it.
 */
#include "ota/resource_version.h"

#include <gtest/gtest.h>

#include "shell/semver.h"

namespace ota {
namespace {

struct AcceptedCase {
  const char* text;
  const char* display;
};

// Three spellings of revision 7 share one display form. 4294967295 is the largest 32-bit revision,
// and the last row fills a 64-bit major number.
TEST(ResourceVersion, AcceptedFormsParseAndDisplay) {
  const AcceptedCase cases[] = {
      {"1.2.3", "1.2.3"},
      {"1.2.3+7", "1.2.3+7"},
      {"1.2.3+r7", "1.2.3+7"},
      {"1.2.3+res.7", "1.2.3+7"},
      {"1.2.3+0", "1.2.3"},
      {"1.2.3+4294967295", "1.2.3+4294967295"},
      {"0.0.0+3", "0.0.0+3"},
      {"18446744073709551615.0.1", "18446744073709551615.0.1"},
  };
  for (const auto& [text, display] : cases) {
    auto version = parse_resource_version(text);
    ASSERT_TRUE(version) << text << ": " << version.error().message;
    EXPECT_EQ(display_resource_version(*version), display) << text;
  }
}

struct RefusedCase {
  const char* text;
  // Only the start is compared, because the semver parser's own message follows the text in some
  // rows.
  const char* message_start;
};

// The rows reach three refusals: a pre-release suffix, build metadata that is not a 32-bit number
// after at most one prefix, and text that is not semver at all, down to a trailing space.
TEST(ResourceVersion, RefusedFormsCarryTheirTexts) {
  const RefusedCase cases[] = {
      {"1.2.3-beta.1", "版本错误: 资源版本不支持预发布后缀；用 base+revision"},
      {"1.2.3+build5", "版本错误: 资源版本 1.2.3+build5 的构建元数据必须是数字或 res.N"},
      {"1.2.3+r", "版本错误: 资源版本 1.2.3+r 的构建元数据必须是数字或 res.N"},
      {"1.2.3+res.1.2", "版本错误: 资源版本 1.2.3+res.1.2 的构建元数据必须是数字或 res.N"},
      {"1.2.3+4294967296", "版本错误: 资源版本 1.2.3+4294967296 的构建元数据必须是数字或 res.N"},
      {"1.2.3+rr1", "版本错误: 资源版本 1.2.3+rr1 的构建元数据必须是数字或 res.N"},
      {"1.2", "版本错误: 无法解析资源版本 1.2: "},
      {"v1.2.3", "版本错误: 无法解析资源版本 v1.2.3: "},
      {"01.2.3", "版本错误: 无法解析资源版本 01.2.3: "},
      {"1.2.3 ", "版本错误: 无法解析资源版本 1.2.3 : "},
      {"", "版本错误: 无法解析资源版本 : "},
  };
  for (const auto& [text, message_start] : cases) {
    auto version = parse_resource_version(text);
    ASSERT_FALSE(version) << text;
    EXPECT_TRUE(version.error().message.starts_with(message_start)) << version.error().message;
  }
}

TEST(ResourceVersion, OrdersByBaseThenRevision) {
  // Dereferences without a check, so pass only texts that parse.
  const auto v = [](const char* text) { return *parse_resource_version(text); };
  // Numbers are compared, not characters: 10 beats 9, and no revision, however high, outweighs a
  // larger base.
  EXPECT_TRUE(resource_version_gt(v("1.2.10"), v("1.2.9+100")));
  EXPECT_TRUE(resource_version_gt(v("1.2.9+2"), v("1.2.9+1")));
  EXPECT_TRUE(resource_version_gt(v("1.2.4"), v("1.2.3+99")));
  EXPECT_FALSE(resource_version_gt(v("1.2.3+0"), v("1.2.3")));
  EXPECT_EQ(compare_resource_versions(v("1.2.3+0"), v("1.2.3")), 0);
  EXPECT_EQ(compare_resource_versions(v("1.2.3+r7"), v("1.2.3+res.7")), 0);
  EXPECT_LT(compare_resource_versions(v("1.2.3"), v("1.3.0")), 0);
}

TEST(ResourceVersion, EmbeddedVersionDropsPreReleaseAndBuild) {
  EXPECT_EQ(display_resource_version(embedded_version(*shell::parse_semver("1.2.55"))), "1.2.55");
  // The pre-release suffix that parse_resource_version would refuse is simply dropped here, so the
  // program itself may carry one.
  EXPECT_EQ(display_resource_version(embedded_version(*shell::parse_semver("1.2.56-rc.1+build.9"))), "1.2.56");
}

}  // namespace
}  // namespace ota
