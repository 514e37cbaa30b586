/*
 * Holds the validity check and the replacing copy to one shared table of byte strings.
 */
#include "utf8.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ChecksAndReplacesIllFormedSequences) {
  const std::string fffd = "\xEF\xBF\xBD";
  // In the surrogate case, ED allows a second byte no higher than 9F, so A0 ends the sequence
  // after one byte. A0 and 80 cannot begin a character either, which makes three replacements.
  const Utf8Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"chinese", "笔记", true, "笔记"},
      {"four byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"cut inside a character", "a\xE7\xAC", false, "a" + fffd},
      {"lone continuation", "\x80z", false, fffd + "z"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"bad byte after lead", "\xE7x", false, fffd + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
