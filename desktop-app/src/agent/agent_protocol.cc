/*
 * Turns one request line into either an AgentCall or a finished error reply, and builds the JSON
 * for both directions. check_agent_request stops at the first failed check, so a request with
 * several faults reports only the earliest. An accepted call is later given a number, which
 * agent_request_event sends to the page in place of the client's id.
 */
#include "agent_protocol.h"

#include <fmt/format.h>

#include "agent_protocol/json_line.h"
#include "agent_protocol/protocol.h"
#include "agent_token.h"

namespace tarnwick {

using agent_protocol::kApiMismatch;
using agent_protocol::kApiVersion;
using agent_protocol::kBadRequest;
using agent_protocol::kTokenInvalid;
using shell::Json;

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
  auto read = agent_protocol::read_json(line, agent_protocol::kMaxRequestDepth);
  // Nothing was parsed, so there is no id to echo and the reply carries null.
  if (!read.value) return agent_error_reply(nullptr, kBadRequest, "请求不是合法 JSON: " + read.fault);
  Json request = std::move(*read.value);
  // So [1,2] is refused for its missing token, not as broken JSON.
  if (!request.is_object()) request = Json::object();  // a bare value carries none of the keys

  const auto id_it = request.find("id");
  Json id = id_it == request.end() ? Json(nullptr) : *id_it;

  const auto token_it = request.find("token");
  // The type is tested before get_ref, which throws on a value that is not a string.
  if (token_it == request.end() || !token_it->is_string() ||
      !tokens_equal(token_it->get_ref<const std::string&>(), token)) {
    return agent_error_reply(id, kTokenInvalid, "token 无效，请重新读取发现文件");
  }

  const auto cmd_it = request.find("cmd");
  if (cmd_it == request.end() || !cmd_it->is_string()) {
    return agent_error_reply(id, kBadRequest, "缺少 cmd");
  }

  const auto api_it = request.find("api");
  // A missing api is passed on as null, and a number is cut to 32 bits: 4294967298 is 2^32 + 2 and
  // counts as version 2.
  const std::uint32_t api = agent_protocol::api_version_of(api_it == request.end() ? Json() : *api_it);
  if (api != kApiVersion) {
    return agent_error_reply(
        id, kApiMismatch,
        fmt::format("命令行与应用的协议版本不一致（命令行 {}，应用 {}）。请用安装目录里的 tarnwick-cli。", api,
                    kApiVersion));
  }

  const auto args_it = request.find("args");
  // Missing args become {}, while an explicit null stays null.
  return AgentCall{std::move(id), cmd_it->get<std::string>(),
                   args_it == request.end() ? Json::object() : *args_it};
}

std::string agent_request_event(const AgentCall& call, std::uint64_t number) {
  // With `replace`, bytes that are not UTF-8 become U+FFFD; the default handler would throw.
  return Json{{"args", call.args}, {"cmd", call.cmd}, {"id", number}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick
