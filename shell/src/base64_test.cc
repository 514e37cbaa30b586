/*
 * Checks that base64 survives a round trip and that the decoder is strict about its input.
 */
#include "shell/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

TEST(Base64, EncodesAndDecodesEveryPaddingLength) {
  // Lengths 0 to 4 cover each remainder modulo 3, and so no, two and one "=".
  for (const std::string& bytes : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << base64_encode(bytes);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
}

// Covers missing or short padding, the URL-safe "-" and "_", and an inner blank.
TEST(Base64, RefusesWhatIsNotPaddedStandardBase64) {
  for (const char* text : {"Zm9vYg", "Zm9vYg=", "Zm9v-g==", "Zm9v_g==", "Zm9v Yg==", "Z"}) {
    EXPECT_FALSE(base64_decode(text)) << text;
  }
}

}  // namespace
}  // namespace shell
