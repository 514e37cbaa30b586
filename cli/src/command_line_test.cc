/*
 * Pins down the argument rules that the client's commands rely on, mostly through tables of inputs
 * and expected results run in a loop. The expectations are non-fatal, so one failing row doesn't
 * hide the rows after it, and the table tests print the offending input.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace tarnwick::cli {
namespace {

TEST(CommandLine, OptionValueTakesTheFirstMatchAnywhere) {
  struct Case {
    Arguments args;
    std::optional<std::string> text;
  };
  // The rows cover what is easiest to break: a value that looks like an option, a missing value
  // against an empty one, a second "=", a match in the command's slot, and a longer name sharing
  // the prefix.
  const Case cases[] = {
      {{"append", "n", "--text", "hi"}, "hi"},
      {{"append", "n", "--text", "--json"}, "--json"},
      {{"append", "n", "--text"}, std::nullopt},
      {{"append", "n", "--text=a=b"}, "a=b"},
      {{"append", "n", "--text="}, ""},
      {{"append", "n", "--text", "one", "--text", "two"}, "one"},
      {{"--text", "command slot", "x"}, "command slot"},
      {{"append", "n", "--textual", "x"}, std::nullopt},
      {{"append", "n", "--text", "--text=second"}, "--text=second"},
  };
  for (const auto& c : cases) EXPECT_EQ(option_value(c.args, "--text"), c.text) << testing::PrintToString(c.args);
}

TEST(CommandLine, FlagsMatchOnlyExactly) {
  EXPECT_TRUE(has_flag({"search", "x", "--json"}, "--json"));
  EXPECT_FALSE(has_flag({"search", "x", "--json=1"}, "--json"));
  EXPECT_FALSE(has_flag({"search", "x", "--JSON"}, "--json"));
}

TEST(CommandLine, PositionalsSkipOptionsAndTheirValues) {
  struct Case {
    Arguments args;
    std::vector<std::string> positionals;
  };
  // A lone "--" is dropped like any other "--" argument and doesn't end the options, while "-x"
  // and "-" stay. A trailing "--limit" has no value to skip.
  const Case cases[] = {
      {{"search", "a", "b", "--limit", "5", "--json"}, {"a", "b"}},
      {{"search", "--limit", "-3", "x"}, {"x"}},
      {{"search", "--limit=5", "--", "-x", "-"}, {"-x", "-"}},
      {{"append", "n", "--text", "hello", "world"}, {"n", "world"}},
      {{"read", "--format", "md", "n", "--workspace", "w", "--role", "r"}, {"n"}},
      {{"search", "--all", "--json"}, {}},
      {{"search", "x", "--limit"}, {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(positional_args(c.args), c.positionals) << testing::PrintToString(c.args);
}

TEST(CommandLine, LimitsAreUnsigned32BitDecimals) {
  struct Case {
    std::optional<std::string> value;
    std::uint32_t limit;
  };
  // No accepted row expects 20, so 20 in a result means the fallback was taken.
  const Case cases[] = {
      {"5", 5},          {"+8", 8},         {"0", 0},   {"007", 7}, {"4294967295", 4294967295u},
      {"4294967296", 20}, {"abc", 20},      {"-3", 20}, {"", 20},   {"+", 20},
      {" 5", 20},         {"5x", 20},       {std::nullopt, 20},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_limit(c.value, 20), c.limit) << c.value.value_or("(none)");
}

TEST(CommandLine, TrimmingKnowsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80笔记\xC2\xA0"), "笔记");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 \xE2\x80\x83"), "");
  // A multi-byte character that isn't white space must keep all its bytes.
  EXPECT_EQ(trim_white_space("笔"), "笔");
}

}  // namespace
}  // namespace tarnwick::cli
