/*
 * Pins the scanner's boundaries with tables of byte strings. One table expects the offset of the
 * first bad sequence and holds is_valid_utf8 to the same verdict. The other expects the exact
 * repaired text, so the number of replacement characters matters too.
 */
#include "shell/utf8.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Utf8, FindsTheFirstIllFormedSequence) {
  struct Case {
    const char* text;
    // Offset of the bad sequence's first byte, not of where it breaks: the last case expects 3,
    // where F0 stands, though the text runs out at 6.
    std::optional<std::size_t> first_invalid;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain ascii", std::nullopt},
      {"\xC2\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", std::nullopt},  // ©, 中, 😀, U+10FFFF
      {"\xED\x9F\xBF", std::nullopt},                                              // U+D7FF
      {"ab\xFF", 2},
      {"\x80", 0},              // lone continuation
      {"\xC0\x80", 0},          // overlong NUL
      {"\xC1\xBF", 0},          // overlong
      {"x\xE0\x80\x80", 1},     // overlong three bytes
      {"\xF0\x80\x80\x80", 0},  // overlong four bytes
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE4\xB8", 0},  // truncated
      {"\xE4\xB8x", 0},
      {"ok \xF0\x9F\x98", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_invalid_utf8(c.text), c.first_invalid) << ::testing::PrintToString(std::string(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), !c.first_invalid.has_value());
  }
}

// ED A0 80 needs three replacements because A0 is out of range after ED, leaving each byte bad on
// its own; E7 AC cut short is one prefix and gets one.
TEST(Utf8, LossyConversionReplacesEachMaximalBadPrefix) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes;
    std::string lossy;
  };
  const Case cases[] = {
      {"chinese", "笔记", "笔记"},
      {"latin-1 byte", "caf\xE9", "caf" + fffd},
      {"two bad bytes", "\xE4\xB8\xAD\xFF\xFE!", "\xE4\xB8\xAD" + fffd + fffd + "!"},
      {"cut inside a character", "a\xE7\xAC", "a" + fffd},
      {"lone continuation", "\x80z", fffd + "z"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"bad byte after lead", "\xE7x", fffd + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.name;
}

}  // namespace
}  // namespace shell
