/*
 * Switches the local agent channel on and off, reports its status and passes replies back to
 * waiting requests. The state's mutex guards the server pointer, and a null pointer means the
 * channel is off. Switching on binds a port, writes the discovery file and then starts the server;
 * switching off detaches the server, stops it, fails the requests still waiting and removes the
 * file. agent_reply finds its request by id in the running server's pending set.
 */
#include "agent/agent_commands.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "agent_clock.h"
#include "agent_protocol/protocol.h"
#include "agent_protocol.h"
#include "agent_state_impl.h"
#include "agent_token.h"
#include "discovery_file.h"
#include "loopback.h"
#include "shell/whole_file.h"

namespace tarnwick {
namespace {

using shell::ErrorCode;
using shell::Json;
using shell::OrderedJson;

// Keeps the same three keys in both states: with no server, running is false and port and
// startedAt are null. Callers reading a live server must hold the mutex.
OrderedJson status_record(const AgentServer* server) {
  OrderedJson status;
  status["running"] = server != nullptr;
  status["port"] = server ? OrderedJson(server->port()) : OrderedJson(nullptr);
  status["startedAt"] = server ? OrderedJson(server->started_at()) : OrderedJson(nullptr);
  return status;
}

shell::Error prefixed(ErrorCode code, std::string_view phrase, const shell::Error& cause) {
  return shell::make_error(code, std::string(phrase) + cause.message);
}

shell::Result<OrderedJson> switch_on(const AgentHost& host, AgentState::Impl& state) {
  // Held to the end, so two calls can't both start a server. The second finds the first one's
  // server and returns its port and start time.
  std::lock_guard lock(state.mutex);
  if (state.server) return status_record(state.server.get());

  // The listener comes first because the port written to the discovery file is known only once it
  // is bound.
  auto listener = listen_loopback();
  if (!listener) return prefixed(ErrorCode::kIo, "监听本地端口失败: ", listener.error());
  auto port = local_port(*listener);
  if (!port) return prefixed(ErrorCode::kIo, "读取端口失败: ", port.error());
  std::string token = generate_agent_token();
  const std::uint64_t started_at = now_millis();

  auto path = agent_json_path(host.app_data_dir);
  if (!path) return path.error();
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return shell::make_error(ErrorCode::kIo, "创建数据目录失败: " + ec.message());
  const DiscoveryInfo info{agent_protocol::kApiVersion, host.app_version, static_cast<std::uint32_t>(::getpid()),
                           *port,            started_at,       token};
  // The file carries the token, hence the owner-only option. The token is moved into the context
  // only after this text has been built.
  if (auto written = shell::write_whole_file(*path, discovery_text(info), {.owner_only = true}); !written) {
    return prefixed(ErrorCode::kIo, "写入发现文件失败: ", written.error());
  }

  // Set before the server starts, so the emitter is in place by the time connections are served.
  state.events->set(host.emit);
  ConnectionContext context{std::move(token), state.limits, state.request_counter,
                            std::make_shared<PendingRequests>(), state.events};
  auto server = AgentServer::start(std::move(*listener), *port, started_at, std::move(context));
  if (!server) {
    // The file would send clients to a port nobody serves.
    std::filesystem::remove(*path, ec);
    return prefixed(ErrorCode::kInternal, "启动本地 Agent 服务失败: ", server.error());
  }
  state.server = std::move(*server);
  return status_record(state.server.get());
}

OrderedJson switch_off(const AgentHost& host, AgentState::Impl& state) {
  std::unique_ptr<AgentServer> server;
  {
    std::lock_guard lock(state.mutex);
    // Moving the pointer out under the lock and stopping the server outside it means agent_status
    // and agent_reply needn't wait for the stop; they already see the channel as off.
    server = std::move(state.server);
  }
  if (server) {
    server->stop();
    for (const auto& slot : server->pending().take_all()) {
      // Requests still waiting for a reply get an access-disabled error instead of being left
      // without an answer.
      slot->deliver({false, agent_error(agent_protocol::kAccessDisabled, kAccessDisabledMessage)});
    }
  }
  // Also removes a file left behind by an earlier run that ended switched on.
  if (auto path = agent_json_path(host.app_data_dir)) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
  return status_record(nullptr);
}

}  // namespace

shell::Result<OrderedJson> agent_status(AgentState& state) {
  std::lock_guard lock(state.impl().mutex);
  return status_record(state.impl().server.get());
}

shell::Result<OrderedJson> agent_set_enabled(const AgentHost& host, AgentState& state, bool enabled) {
  if (enabled) return switch_on(host, state.impl());
  return switch_off(host, state.impl());
}

shell::Result<OrderedJson> agent_reply(AgentState& state, std::uint64_t id, bool ok, std::optional<Json> data,
                                       std::optional<Json> error) {
  auto& impl = state.impl();
  std::lock_guard lock(impl.mutex);
  if (!impl.server) return OrderedJson(nullptr);
  const auto slot = impl.server->pending().take(id);
  // A reply that comes after switch-off, or whose id has no slot, is ignored and not treated as an
  // error.
  if (!slot) return OrderedJson(nullptr);
  if (ok) {
    slot->deliver({true, data ? std::move(*data) : Json(nullptr)});
  } else {
    // An absent error and a JSON null count the same; both are replaced by the unknown error, so a
    // failure always carries an error value.
    const bool has_error = error && !error->is_null();
    slot->deliver({false, has_error ? std::move(*error) : agent_error(agent_protocol::kUnknown, kUnknownMessage)});
  }
  return OrderedJson(nullptr);
}

}  // namespace tarnwick
