#include "command_dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <string_view>

#include <shell/args.h>
#include <shell/plugins/autostart.h>
#include <shell/plugins/single_instance.h>

#include "agent/agent_commands.h"
#include "db/file_store.h"
#include "db/sql_bridge.h"
#include "ota/commands.h"
#include "ota/context.h"

namespace tarnwick {

namespace {

using shell::App;
using shell::Invocation;
using shell::Json;
using shell::Result;

using Handler = void (*)(App&, Invocation&);

// Answers a body's result: its JSON, or its error text as the rejection.
template <class T>
void answer(const Invocation& call, const Result<T>& result) {
  if (!result) return call.responder.reject_message(result.error().message);
  if constexpr (std::is_same_v<T, void>) {
    call.responder.resolve(Json(nullptr));
  } else if constexpr (std::is_same_v<T, std::string>) {
    call.responder.resolve_json(result.value());
  } else if constexpr (std::is_same_v<T, DbFileInfo>) {
    call.responder.resolve(to_json(result.value()));
  } else {
    call.responder.resolve(result.value());
  }
}

void reject(const Invocation& call, const shell::Error& error) { call.responder.reject_message(error.message); }

// The managed state of type T, or the refusal when it was never registered.
template <class T>
std::shared_ptr<T> state_for(App& app, const Invocation& call) {
  auto state = app.state<T>();
  if (!state) call.responder.reject_message(fmt::format("state not managed for field `state` on command `{}`", call.command));
  return state;
}

// Runs `body` on the blocking pool; a body that throws is answered with
// `failure` and what it threw.
void run_async(App& app, Invocation& call, std::string_view failure, void (*body)(App&, Invocation&)) {
  app.spawn_blocking([&app, call, failure, body]() mutable {
    try {
      body(app, call);
    } catch (const std::exception& error) {
      call.responder.reject_message(fmt::format(fmt::runtime(failure), error.what()));
    } catch (...) {
      call.responder.reject_message(fmt::format(fmt::runtime(failure), "unknown failure"));
    }
  });
}

constexpr std::string_view kDbThreadFailure = "数据库线程异常: {}";
constexpr std::string_view kOtaThreadFailure = "OTA 线程异常: {}";

AgentHost agent_host(App& app) {
  return AgentHost{app.paths().app_data_dir, app.context().config.version, app.paths().executable,
                   [&app](std::string_view event, std::string payload) { app.emit(event, std::move(payload)); }};
}

void app_platform(App&, Invocation& call) { call.responder.resolve(Json("desktop")); }

void db_info(App& app, Invocation& call) { answer(call, tarnwick::db_info(app.paths().app_data_dir)); }

void db_open(App& app, Invocation& call) {
  if (auto db = state_for<Db>(app, call)) answer(call, tarnwick::db_open(app.paths().app_data_dir, *db));
}

void db_exec_body(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return;
  auto mode = shell::required_string(call.args, call.command, "mode");
  if (!mode) return reject(call, mode.error());
  auto sql = shell::required_string(call.args, call.command, "sql");
  if (!sql) return reject(call, sql.error());
  auto params = shell::optional_array(call.args, call.command, "params");
  if (!params) return reject(call, params.error());
  answer(call, tarnwick::db_exec(*db, *mode, *sql, *params));
}

void db_exec(App& app, Invocation& call) { run_async(app, call, kDbThreadFailure, db_exec_body); }

void db_tx_body(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return;
  auto op = shell::required_string(call.args, call.command, "op");
  if (!op) return reject(call, op.error());
  answer(call, tarnwick::db_tx(*db, *op));
}

void db_tx(App& app, Invocation& call) { run_async(app, call, kDbThreadFailure, db_tx_body); }

// The program's own files and folders, which no backup may overwrite.
tarnwick::ProgramFiles program_files(App& app) {
  const shell::AppPaths& paths = app.paths();
  const std::string& identifier = app.context().config.identifier;
  const shell::InstanceFiles instance = shell::instance_files(paths.app_data_dir, identifier);
  return {paths.app_data_dir,
          {paths.app_data_dir, paths.local_data_dir, paths.webview_data_dir},
          {instance.lock, instance.socket, shell::autostart_entry_path(identifier)}};
}

void db_export(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return;
  auto path = shell::required_string(call.args, call.command, "path");
  if (!path) return reject(call, path.error());
  answer(call, tarnwick::db_export(*db, program_files(app), *path));
}

void db_import(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return;
  auto path = shell::required_string(call.args, call.command, "path");
  if (!path) return reject(call, path.error());
  answer(call, tarnwick::db_import(app.paths().app_data_dir, *db, *path));
}

void agent_status(App& app, Invocation& call) {
  if (auto state = state_for<AgentState>(app, call)) answer(call, tarnwick::agent_status(*state));
}

void agent_set_enabled(App& app, Invocation& call) {
  auto state = state_for<AgentState>(app, call);
  if (!state) return;
  auto enabled = shell::required_bool(call.args, call.command, "enabled");
  if (!enabled) return reject(call, enabled.error());
  answer(call, tarnwick::agent_set_enabled(agent_host(app), *state, *enabled));
}

void agent_setup_info(App& app, Invocation& call) { answer(call, tarnwick::agent_setup_info(agent_host(app))); }

void agent_reply(App& app, Invocation& call) {
  auto state = state_for<AgentState>(app, call);
  if (!state) return;
  auto id = shell::required_u64(call.args, call.command, "id");
  if (!id) return reject(call, id.error());
  auto ok = shell::required_bool(call.args, call.command, "ok");
  if (!ok) return reject(call, ok.error());
  auto data = shell::optional_value(call.args, call.command, "data");
  auto error = shell::optional_value(call.args, call.command, "error");
  answer(call, tarnwick::agent_reply(*state, *id, *ok, std::move(*data), std::move(*error)));
}

void ota_check_body(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_check(*state));
}

void ota_check(App& app, Invocation& call) { run_async(app, call, kOtaThreadFailure, ota_check_body); }

void ota_download_body(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_download(app, *state));
}

void ota_download(App& app, Invocation& call) { run_async(app, call, kOtaThreadFailure, ota_download_body); }

void ota_apply(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_apply(*state));
}

void ota_reset(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_reset(app, *state));
}

void ota_current(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_current(*state));
}

void ota_notify_ready(App& app, Invocation& call) {
  if (auto state = state_for<ota::OtaContext>(app, call)) answer(call, ota::ota_notify_ready(*state));
}

// Picks the command by the byte length of its name, then by its exact bytes.
Handler find_handler(std::string_view name) {
  struct Entry {
    std::string_view name;
    Handler handler;
  };
  auto pick = [name](std::initializer_list<Entry> entries) -> Handler {
    for (const auto& entry : entries) {
      if (entry.name == name) return entry.handler;
    }
    return nullptr;
  };
  switch (name.size()) {
    case 5: return pick({{"db_tx", db_tx}});
    case 7: return pick({{"db_info", db_info}, {"db_open", db_open}, {"db_exec", db_exec}});
    case 9:
      return pick({{"db_export", db_export},
                   {"db_import", db_import},
                   {"ota_check", ota_check},
                   {"ota_apply", ota_apply},
                   {"ota_reset", ota_reset}});
    case 11: return pick({{"ota_current", ota_current}, {"agent_reply", agent_reply}});
    case 12: return pick({{"app_platform", app_platform}, {"ota_download", ota_download}, {"agent_status", agent_status}});
    case 16: return pick({{"ota_notify_ready", ota_notify_ready}, {"agent_setup_info", agent_setup_info}});
    case 17: return pick({{"agent_set_enabled", agent_set_enabled}});
    default: return nullptr;
  }
}

}  // namespace

bool dispatch_command(App& app, Invocation& call) {
  Handler handler = find_handler(call.command);
  if (!handler) return false;
  handler(app, call);
  return true;
}

}  // namespace tarnwick
