#include "agent_protocol.h"

#include <fmt/format.h>

#include "agent_token.h"

namespace tarnwick {
namespace {

using shell::Json;

// nlohmann prefixes its descriptions with "[json.exception.parse_error.101] ",
// which says nothing to a client.
std::string parse_fault(const Json::parse_error& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The version the client speaks: a non-negative integer cut to its low 32
// bits; anything else (absent, negative, fractional, not a number) counts as 1.
std::uint32_t requested_api(const Json& request) {
  const auto it = request.find("api");
  if (it == request.end() || !it->is_number_integer()) return kAgentApiVersion;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  const std::int64_t value = it->get<std::int64_t>();  // "-0" lands here as 0
  return value < 0 ? kAgentApiVersion : static_cast<std::uint32_t>(value);
}

}  // namespace

Json agent_error(std::string_view code, std::string_view message) {
  return Json{{"code", code}, {"message", message}};
}

Json agent_error_reply(const Json& id, std::string_view code, std::string_view message) {
  return agent_failure_reply(id, agent_error(code, message));
}

Json agent_success_reply(const Json& id, Json data) {
  return Json{{"data", std::move(data)}, {"id", id}, {"ok", true}};
}

Json agent_failure_reply(const Json& id, Json error) {
  return Json{{"error", std::move(error)}, {"id", id}, {"ok", false}};
}

std::variant<AgentCall, Json> check_agent_request(std::string_view line, std::string_view token) {
  Json request;
  try {
    request = Json::parse(line);
  } catch (const Json::parse_error& e) {
    return agent_error_reply(nullptr, kBadRequest, "请求不是合法 JSON: " + parse_fault(e));
  }
  if (!request.is_object()) request = Json::object();  // a bare value carries none of the keys

  const auto id_it = request.find("id");
  Json id = id_it == request.end() ? Json(nullptr) : *id_it;

  const auto token_it = request.find("token");
  if (token_it == request.end() || !token_it->is_string() ||
      !tokens_equal(token_it->get_ref<const std::string&>(), token)) {
    return agent_error_reply(id, kTokenInvalid, "token 无效，请重新读取发现文件");
  }

  const auto cmd_it = request.find("cmd");
  if (cmd_it == request.end() || !cmd_it->is_string()) {
    return agent_error_reply(id, kBadRequest, "缺少 cmd");
  }

  const std::uint32_t api = requested_api(request);
  if (api != kAgentApiVersion) {
    return agent_error_reply(
        id, kApiMismatch,
        fmt::format("命令行与应用的协议版本不一致（命令行 {}，应用 {}）。请用安装目录里的 tarnwick-cli。", api,
                    kAgentApiVersion));
  }

  const auto args_it = request.find("args");
  return AgentCall{std::move(id), cmd_it->get<std::string>(),
                   args_it == request.end() ? Json::object() : *args_it};
}

std::string agent_request_event(const AgentCall& call, std::uint64_t number) {
  return Json{{"args", call.args}, {"cmd", call.cmd}, {"id", number}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
}

std::string json_line(const Json& value) {
  std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  return line;
}

}  // namespace tarnwick
