/*
 * Checks the writer's output against exact text and against the JSON library's own encoder. The
 * cases aim at the edges of its eight-byte scan, at number limits and at buffer growth.
 */
#include "json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "shell/json.h"

namespace tarnwick {
namespace {

std::string written(std::string_view text) {
  JsonTextWriter writer;
  EXPECT_FALSE(writer.string(text).has_value()) << text;
  return std::move(writer).take();
}

TEST(JsonTextWriter, StringsMatchAStandardEncoderWhereverTheSpecialByteFalls) {
  const std::string specials[] = {"\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xE4\xB8\xAD",
                                  "\xF0\x9F\x98\x80", " ", "/"};
  for (const std::string& special : specials) {
    // Positions 0 to 17 put the special character at every place in the first two eight-byte words
    // and just beyond them.
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string text = std::string(at, 'a') + special + std::string(17 - at, 'b');
      EXPECT_EQ(written(text), shell::Json(text).dump()) << "special " << shell::Json(special).dump() << " at " << at;
    }
  }
  EXPECT_EQ(written(""), "\"\"");
  // The explicit length keeps the NUL, which would otherwise end the literal.
  EXPECT_EQ(written(std::string("\0x", 2)), R"("\u0000x")");
}

TEST(JsonTextWriter, IllFormedTextReportsWhereItBreaks) {
  for (std::size_t at : {0u, 5u, 8u, 13u}) {
    JsonTextWriter writer;
    // 0xC3 opens a two-byte sequence that "(" cannot continue, so the reported offset is that of
    // 0xC3.
    const std::string text = std::string(at, 'a') + "\xC3(" + "tail";
    EXPECT_EQ(writer.string(text), at) << at;
  }
}

TEST(JsonTextWriter, NumbersAndBytes) {
  JsonTextWriter writer;
  writer.integer(std::numeric_limits<std::int64_t>::min());
  writer.raw(' ');
  writer.real(0.1);
  writer.raw(' ');
  writer.real(1e21);
  writer.raw(' ');
  writer.real(-0.0);
  writer.raw(' ');
  writer.real(std::numeric_limits<double>::infinity());
  writer.raw(' ');
  writer.real(std::nan(""));
  writer.raw(' ');
  const std::vector<std::uint8_t> bytes = {0, 9, 10, 99, 100, 255};
  writer.bytes(bytes.data(), bytes.size());
  writer.raw(' ');
  // With size 0 the null pointer is never read.
  writer.bytes(nullptr, 0);
  EXPECT_EQ(writer.text(), "-9223372036854775808 0.1 1e+21 -0 null null [0,9,10,99,100,255] []");
  // The parser must read the writer's spellings as the same numbers.
  EXPECT_EQ(shell::Json::parse("[1e+21, -0]"), shell::Json::parse("[1e21, -0.0]"));
}

TEST(JsonTextWriter, GrowsPastItsFirstBuffer) {
  JsonTextWriter writer;
  std::string expected;
  // This makes 23,890 bytes, so the buffer grows from 4096 to 32768 in three doublings and must
  // keep its contents each time.
  for (int i = 0; i < 5000; ++i) {
    writer.integer(i);
    writer.raw(',');
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(std::move(writer).take(), expected);
}

}  // namespace
}  // namespace tarnwick
