/*
 * Checks the argument readers on small JSON objects: the exact error texts for missing and
 * mistyped keys, the range of unsigned numbers, and the treatment of missing and null optional
 * keys.
 */
#include "shell/args.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Args, MissingRequiredKeyNamesKeyAndCommand) {
  auto result = required_string(Json::object(), "db_exec", "mode");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "invalid args `mode` for command `db_exec`: command db_exec missing required key mode");
}

TEST(Args, WrongTypesAreRefused) {
  struct Case {
    Json value;
    std::string detail;
  };
  // Null counts as present for a required key, so it is reported as a wrong type and not as a
  // missing key.
  const Case cases[] = {
      {Json(5), "invalid type: integer `5`, expected a string"},
      {Json(true), "invalid type: boolean `true`, expected a string"},
      {Json(nullptr), "invalid type: null, expected a string"},
      {Json::array(), "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = required_string(Json{{"sql", c.value}}, "db_exec", "sql");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "invalid args `sql` for command `db_exec`: " + c.detail);
  }
}

// The two refusals take different paths: -1 is an integer with the wrong sign, 1.5 is no integer
// at all. The 7 comes from a C++ int and passes through the signed branch.
TEST(Args, UnsignedRefusesNegativeAndFractional) {
  EXPECT_FALSE(required_u64(Json{{"id", -1}}, "agent_reply", "id").ok());
  EXPECT_FALSE(required_u64(Json{{"id", 1.5}}, "agent_reply", "id").ok());
  EXPECT_EQ(required_u64(Json{{"id", 7}}, "agent_reply", "id").value(), 7u);
}

TEST(Args, OptionalTakesMissingAndNullAsNone) {
  EXPECT_FALSE(optional_array(Json::object(), "db_exec", "params").value().has_value());
  EXPECT_FALSE(optional_array(Json{{"params", nullptr}}, "db_exec", "params").value().has_value());
  EXPECT_EQ(optional_array(Json{{"params", {1, 2}}}, "db_exec", "params").value()->size(), 2u);
  // Optional covers absence only; a value of the wrong type is still an error.
  EXPECT_FALSE(optional_array(Json{{"params", "x"}}, "db_exec", "params").ok());
}

}  // namespace
}  // namespace shell
