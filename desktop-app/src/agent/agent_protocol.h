// The local agent protocol: one request line in, one reply line out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "shell/json.h"

namespace tarnwick {

inline constexpr std::string_view kAgentRequestEvent = "agent:request";

// The texts of the channel's own error codes (agent_protocol/protocol.h).
inline constexpr std::string_view kBridgeErrorMessage = "无法把请求转交给界面";
inline constexpr std::string_view kTimeoutMessage = "界面没有在 20 秒内返回结果（可能正在启动或卡住）";
inline constexpr std::string_view kAccessDisabledMessage = "本地 Agent 访问已被关闭";
inline constexpr std::string_view kUnknownMessage = "界面返回了失败但没有给出原因";
inline constexpr std::string_view kBusyMessage = "本地 Agent 连接过多，请稍后再试";

// {"code", "message"}.
shell::Json agent_error(std::string_view code, std::string_view message);

// {"error": {"code", "message"}, "id", "ok": false}.
shell::Json agent_error_reply(const shell::Json& id, std::string_view code, std::string_view message);
// {"data", "id", "ok": true}.
shell::Json agent_success_reply(const shell::Json& id, shell::Json data);
// {"error": the page's failure value as it stands, "id", "ok": false}.
shell::Json agent_failure_reply(const shell::Json& id, shell::Json error);

// A request that passed every check, ready to be numbered and relayed.
struct AgentCall {
  shell::Json id;  // the client's tag, echoed in the reply
  std::string cmd;
  shell::Json args;
};

// Checks one request line (surrounding white space allowed) in the order
// JSON (nested at most agent_protocol::kMaxRequestDepth deep), token, cmd,
// protocol version. Gives the call, or the error reply to
// write (with the client's id once the line parsed).
std::variant<AgentCall, shell::Json> check_agent_request(std::string_view line, std::string_view token);

// The "agent:request" payload {"args", "cmd", "id": number} as JSON text.
std::string agent_request_event(const AgentCall& call, std::uint64_t number);

}  // namespace tarnwick
