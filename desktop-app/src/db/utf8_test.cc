/*
 * Runs the strict search and the lossy copy over byte strings chosen at the edges of the
 * well-formed ranges.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick {
namespace {

struct Utf8Case {
  const char* text;
  // Offset where the bad sequence starts, not of the byte that breaks it: "ok \xF0\x9F\x98" gives
  // 3, the place of F0.
  std::optional<std::size_t> first_invalid;
};

TEST(Utf8, FindsTheFirstIllFormedSequence) {
  const Utf8Case cases[] = {
      {"", std::nullopt},
      {"plain ascii", std::nullopt},
      {"\xC2\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", std::nullopt},  // ©, 中, 😀, U+10FFFF
      {"\xED\x9F\xBF", std::nullopt},                                              // U+D7FF
      {"ab\xFF", 2},
      {"\x80", 0},                  // lone continuation
      {"\xC0\x80", 0},              // overlong NUL
      {"\xC1\xBF", 0},              // overlong
      {"x\xE0\x80\x80", 1},         // overlong three bytes
      {"\xF0\x80\x80\x80", 0},      // overlong four bytes
      {"\xED\xA0\x80", 0},          // surrogate
      {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE4\xB8", 0},              // truncated
      {"\xE4\xB8x", 0},
      {"ok \xF0\x9F\x98", 3},
  };
  for (const Utf8Case& c : cases) {
    // The text is measured up to its first NUL, so a case with an embedded zero byte would be cut
    // there.
    EXPECT_EQ(find_invalid_utf8(c.text), c.first_invalid) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8, LossyConversionReplacesEachBadByte) {
  EXPECT_EQ(lossy_utf8("caf\xE9"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xE4\xB8\xAD\xFF\xFE!"), "\xE4\xB8\xAD\xEF\xBF\xBD\xEF\xBF\xBD!");
  // B8 is retried alone after E4 fails, hence two replacements.
  EXPECT_EQ(lossy_utf8("\xE4\xB8"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick
