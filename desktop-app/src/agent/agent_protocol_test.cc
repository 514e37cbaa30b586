// What the channel makes of hostile request lines, before any page sees them.
#include "agent_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using shell::Json;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// nested(3) gives [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Splices `id` and `args` in as raw text, so a case can hold JSON that a Json value could not
// represent. It leaves out api, which the version check accepts.
std::string request_with(std::string_view id, std::string_view args) {
  return R"({"args":)" + std::string(args) + R"(,"cmd":"read","id":)" + std::string(id) + R"(,"token":")" +
         std::string(kToken) + R"("})";
}

// The spliced lines carry the right token and a cmd, so parsing is what refuses them. The id must
// be null even where the line gave 1.
TEST(AgentRequest, HostileLinesGetBadRequestWithoutAnId) {
  struct Case {
    std::string name;
    std::string line;
    std::string message;  // what the reply's message starts with
  };
  const std::vector<Case> cases = {
      {"id nesting 100,000 arrays", request_with(nested(100'000), "{}"), "请求不是合法 JSON: 嵌套超过 64 层"},
      {"args nesting 65 levels", request_with("1", nested(64)), "请求不是合法 JSON: 嵌套超过 64 层"},
      {"a bare array nesting 65 levels", nested(65), "请求不是合法 JSON: 嵌套超过 64 层"},
      {"a number past double's range", request_with("1e400", "{}"), "请求不是合法 JSON: number overflow parsing '1e400'"},
      {"a negative one", request_with("1", R"({"limit":-1e400})"), "请求不是合法 JSON: number overflow"},
      {"a lone surrogate", request_with(R"("\ud800")", "{}"), "请求不是合法 JSON: "},
      {"two values", R"({} {})", "请求不是合法 JSON: "},
  };
  for (const auto& c : cases) {
    const auto checked = check_agent_request(c.line, kToken);
    ASSERT_TRUE(std::holds_alternative<Json>(checked)) << c.name;
    const Json& reply = std::get<Json>(checked);
    EXPECT_EQ(reply["ok"], false) << c.name;
    EXPECT_TRUE(reply["id"].is_null()) << c.name;
    EXPECT_EQ(reply["error"]["code"], "BAD_REQUEST") << c.name;
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(c.message))
        << c.name << ": " << reply["error"]["message"];
  }
}

TEST(AgentRequest, NestingUpToTheBoundIsRelayedAsItStands) {
  // The request object is one level: its id and args may use the other 63.
  const std::string id = nested(63);
  // One level for the object plus 63 inside it makes 64, exactly the bound.
  const auto checked = check_agent_request(request_with(id, nested(63)), kToken);
  ASSERT_TRUE(std::holds_alternative<AgentCall>(checked));
  EXPECT_EQ(std::get<AgentCall>(checked).id, Json::parse(id));
  EXPECT_EQ(std::get<AgentCall>(checked).args, Json::parse(nested(63)));
  // The value 1e308 still fits a double, so large numbers pass as long as they do not overflow.
  const auto large = check_agent_request(request_with("1e308", R"({"n":-1e308})"), kToken);
  EXPECT_TRUE(std::holds_alternative<AgentCall>(large));
}

}  // namespace
}  // namespace tarnwick
