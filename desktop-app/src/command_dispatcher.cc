/*
 * Connects the page's calls to the functions that do the work. A call is looked up by name in a
 * constant table, and its row's handler runs on the main thread, where it fetches managed state
 * and checks arguments. Plain handlers answer there and then; pool handlers return a closure that
 * run_on_pool sends to the blocking pool, where it answers later. Whichever step refuses a call
 * also answers it, so the steps after it must not.
 */
#include "command_dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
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

// Answers a body's result: its JSON, or its error text as the rejection.
template <class T>
void answer(const shell::Responder& responder, const Result<T>& result) {
  // The branches are chosen at compile time by the result's type. Void comes first because it has
  // no value to pass on. A string goes to resolve_json, so a body that returns one must supply
  // JSON text, and other types must be something resolve accepts.
  if (!result) return responder.reject_message(result.error().message);
  if constexpr (std::is_same_v<T, void>) {
    responder.resolve(Json(nullptr));
  } else if constexpr (std::is_same_v<T, std::string>) {
    responder.resolve_json(result.value());
  } else if constexpr (std::is_same_v<T, DbFileInfo>) {
    responder.resolve(to_json(result.value()));
  } else {
    responder.resolve(result.value());
  }
}

template <class T>
void answer(const Invocation& call, const Result<T>& result) {
  answer(call.responder, result);
}

void reject(const Invocation& call, const shell::Error& error) { call.responder.reject_message(error.message); }

// A pool command's refusal of its arguments: no work for the pool.
PoolWork rejected(const Invocation& call, const shell::Error& error) {
  // Answers here, so the null it returns tells the dispatcher that nothing is left to run.
  reject(call, error);
  return nullptr;
}

// The managed state of type T, or the refusal when it was never registered.
template <class T>
std::shared_ptr<T> state_for(App& app, const Invocation& call) {
  // On null the call has already been rejected, so callers just return.
  auto state = app.state<T>();
  if (!state) call.responder.reject_message(fmt::format("state not managed for field `state` on command `{}`", call.command));
  return state;
}

// Runs `work` on the blocking pool; work that throws is answered with
// `failure` and what it threw.
void run_on_pool(App& app, const Invocation& call, std::string_view failure, PoolWork work) {
  // The responder is copied because the work can run after `call` is gone. `failure` is only a
  // view, so its text must outlive the work; the table passes constants that last as long as the
  // program.
  app.spawn_blocking([responder = call.responder, failure, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& error) {
      // The pattern is known only at run time, hence fmt::runtime. With kOtaThreadFailure and a
      // thrown "disk full", the page gets "OTA 线程异常: disk full".
      responder.reject_message(fmt::format(fmt::runtime(failure), error.what()));
    } catch (...) {
      responder.reject_message(fmt::format(fmt::runtime(failure), "unknown failure"));
    }
  });
}

// Each pattern needs its one "{}", which run_on_pool fills with the text of the exception.
constexpr std::string_view kDbThreadFailure = "数据库线程异常: {}";
constexpr std::string_view kOtaThreadFailure = "OTA 线程异常: {}";

// The emit callback holds `app` by reference, so the App must outlive the host and any copy of
// that callback.
AgentHost agent_host(App& app) {
  return AgentHost{app.paths().app_data_dir, app.context().config.version, app.paths().executable,
                   [&app](std::string_view event, std::string payload) { app.emit(event, std::move(payload)); }};
}

void app_platform(App&, Invocation& call) { call.responder.resolve(Json("desktop")); }

// The tarnwick:: prefix is needed: the bare name would find this handler first, as both are called
// db_info. The same goes for the other handlers named like their bodies.
void db_info(App& app, Invocation& call) { answer(call, tarnwick::db_info(app.paths().app_data_dir)); }

void db_open(App& app, Invocation& call) {
  if (auto db = state_for<Db>(app, call)) answer(call, tarnwick::db_open(app.paths().app_data_dir, *db));
}

// The opening of the database is read as the call arrives: a call the
// previous page sent just before it was reloaded must not run on the
// connection its successor has opened since.
PoolWork db_exec(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return nullptr;
  // Arguments are checked in a fixed order and the first bad one is reported, so a call lacking
  // both "mode" and "sql" hears about "mode".
  auto mode = shell::required_string(call.args, call.command, "mode");
  if (!mode) return rejected(call, mode.error());
  auto sql = shell::required_string(call.args, call.command, "sql");
  if (!sql) return rejected(call, sql.error());
  auto params = shell::optional_array(call.args, call.command, "params");
  if (!params) return rejected(call, params.error());
  // The closure owns its strings and parameters, and its shared pointer keeps the Db alive until
  // the work is done. `opening` is evaluated as the closure is built, on the main thread; reading
  // it inside the body would give the value at run time instead.
  return [responder = call.responder, db, opening = db->opening(), mode = std::move(*mode), sql = std::move(*sql),
          params = std::move(*params)] { answer(responder, tarnwick::db_exec(*db, mode, sql, params, opening)); };
}

PoolWork db_tx(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return nullptr;
  auto op = shell::required_string(call.args, call.command, "op");
  if (!op) return rejected(call, op.error());
  // Takes `opening` on arrival for the same reason as db_exec, so that a late transaction step is
  // tied to the connection it was sent for.
  return [responder = call.responder, db, opening = db->opening(), op = std::move(*op)] {
    answer(responder, tarnwick::db_tx(*db, op, opening));
  };
}

// The program's own files and folders, which no backup may overwrite.
tarnwick::ProgramFiles program_files(App& app) {
  const shell::AppPaths& paths = app.paths();
  const std::string& identifier = app.context().config.identifier;
  std::vector<std::filesystem::path> files = shell::single_instance_files(identifier, paths.app_data_dir);
  for (auto& file : shell::autostart_files(identifier)) files.push_back(std::move(file));
  // The data folder appears twice: on its own as the first field, and again in the list of folders
  // beside the local and webview ones.
  return {paths.app_data_dir, {paths.app_data_dir, paths.local_data_dir, paths.webview_data_dir}, std::move(files)};
}

void db_export(App& app, Invocation& call) {
  auto db = state_for<Db>(app, call);
  if (!db) return;
  auto path = shell::required_string(call.args, call.command, "path");
  if (!path) return reject(call, path.error());
  // The program's own paths go along so that the export can refuse to write over them. The import
  // below takes no such list.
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
  // All four arguments are read before agent_reply is called, so a malformed reply is rejected
  // without reaching the state. "data" and "error" are both passed on whatever `ok` says.
  auto data = shell::optional_value(call.args, call.command, "data");
  if (!data) return reject(call, data.error());
  auto error = shell::optional_value(call.args, call.command, "error");
  if (!error) return reject(call, error.error());
  answer(call, tarnwick::agent_reply(*state, *id, *ok, std::move(*data), std::move(*error)));
}

PoolWork ota_check(App& app, Invocation& call) {
  auto state = state_for<ota::OtaContext>(app, call);
  if (!state) return nullptr;
  // The shared pointer is copied into the work, which keeps the context alive on the pool thread.
  return [responder = call.responder, state] { answer(responder, ota::ota_check(*state)); };
}

PoolWork ota_download(App& app, Invocation& call) {
  auto state = state_for<ota::OtaContext>(app, call);
  if (!state) return nullptr;
  // `app` is captured by reference and used on a pool thread, so the App must outlive this work;
  // the context is held by shared pointer.
  return [&app, responder = call.responder, state] { answer(responder, ota::ota_download(app, *state)); };
}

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

// A row with nullptr in second place is a pool command and also needs a failure pattern. Names
// must be unique, since the search stops at the first match.
constexpr Command kCommands[] = {
    {"app_platform", app_platform},
    {"db_info", db_info},
    {"db_open", db_open},
    {"db_exec", nullptr, db_exec, kDbThreadFailure},
    {"db_tx", nullptr, db_tx, kDbThreadFailure},
    {"db_export", db_export},
    {"db_import", db_import},
    {"agent_status", agent_status},
    {"agent_set_enabled", agent_set_enabled},
    {"agent_setup_info", agent_setup_info},
    {"agent_reply", agent_reply},
    {"ota_check", nullptr, ota_check, kOtaThreadFailure},
    {"ota_download", nullptr, ota_download, kOtaThreadFailure},
    {"ota_apply", ota_apply},
    {"ota_reset", ota_reset},
    {"ota_current", ota_current},
    {"ota_notify_ready", ota_notify_ready},
};

}  // namespace

// The span views a constant array, so it stays valid for the life of the program.
std::span<const Command> commands() { return kCommands; }

bool dispatch_command(App& app, Invocation& call) {
  // Exact bytes, case and length included: "db_Exec" or "db_exec " is no command.
  const auto command = std::ranges::find(kCommands, std::string_view(call.command), &Command::name);
  // The call is left unanswered here, which lets the shell give its own reply.
  if (command == std::end(kCommands)) return false;
  // A pool handler that returns empty work has already rejected the call, so nothing is queued.
  // The result is still true, because the name was known and an answer has been given.
  if (command->handler) {
    command->handler(app, call);
  } else if (PoolWork work = command->pool(app, call)) {
    run_on_pool(app, call, command->pool_failure, std::move(work));
  }
  return true;
}

}  // namespace tarnwick
