// How the client reads one answer line, whatever the line holds.
#include "agent_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_codes.h"

namespace tarnwick::cli {
namespace {

using Json = nlohmann::json;

// Builds `depth` arrays inside one another: nested(3) is "[[[]]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(AgentAnswer, EveryLineGivesDataOrAnExplainedFailure) {
  struct Case {
    std::string line;
    // For a failure this is the start of the expected text, so a case can leave the parser's own
    // wording open.
    std::string explanation;  // empty: a success
    int exit_code = kExitFailed;
  };
  // The enclosing object counts as a level: nested(500) makes 501 and stays within 512, while
  // nested(600) makes 601 and is refused. 1e400 is beyond the range of a double, 1e308 is not. The
  // lone surrogate escape and the raw 0xFF byte are refused as invalid text.
  const std::vector<Case> cases = {
      {R"({"data":{"a":1},"id":1,"ok":true})", ""},
      {R"({"data":)" + nested(500) + R"(,"ok":true})", ""},  // a deep block tree still reads
      {R"({"data":)" + nested(600) + R"(,"ok":true})", "响应不是合法 JSON：嵌套超过 512 层\n"},
      {nested(100'000), "响应不是合法 JSON：嵌套超过 512 层\n"},
      {R"({"data":1e400,"ok":true})", "响应不是合法 JSON：number overflow parsing '1e400'\n"},
      {R"({"data":-1e400,"ok":true})", "响应不是合法 JSON：number overflow parsing '-1e400'\n"},
      {R"({"data":1e308,"ok":true})", ""},
      {"{\"data\":\"\\ud800\",\"ok\":true}", "响应不是合法 JSON："},
      {"{\"data\":\"\xFF\",\"ok\":true}", "响应不是合法 JSON："},
      {"", "响应不是合法 JSON："},
      {R"({"error":{"code":"BUSY","message":"本地 Agent 连接过多，请稍后再试"},"id":null,"ok":false})",
       "本地 Agent 连接过多，请稍后再试（BUSY）\n"},
      {R"({"error":{"code":"TOKEN_INVALID","message":"m"},"ok":false})", "m（TOKEN_INVALID）\n", kExitTokenInvalid},
      {R"({"error":{"code":"API_MISMATCH","message":"m"},"ok":false})", "m（API_MISMATCH）\n", kExitVersionMismatch},
  };
  for (const auto& c : cases) {
    const auto answer = read_agent_answer(c.line);
    // Cut to 80 bytes, because the deepest case is 200,000 characters long and would swamp a
    // failure message.
    const std::string name = c.line.substr(0, 80);
    if (c.explanation.empty()) {
      EXPECT_TRUE(std::holds_alternative<Json>(answer)) << name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<AgentFailure>(answer)) << name;
    const auto& failure = std::get<AgentFailure>(answer);
    EXPECT_TRUE(failure.explanation.starts_with(c.explanation)) << name << " → " << failure.explanation;
    // The explanation is printed as it stands, so it has to end its own line.
    EXPECT_TRUE(failure.explanation.ends_with("\n")) << name;
    EXPECT_EQ(failure.exit_code, c.exit_code) << name;
  }
}

}  // namespace
}  // namespace tarnwick::cli
