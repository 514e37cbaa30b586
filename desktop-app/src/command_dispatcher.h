// The dispatcher of the program's own commands (names without "plugin:").
#pragma once

#include <shell/app.h>

#include <functional>
#include <span>
#include <string_view>

namespace tarnwick {

using CommandHandler = void (*)(shell::App&, shell::Invocation&);
// Work for the blocking pool, handed back by a pool command's handler.
using PoolWork = std::function<void()>;
using PoolCommandHandler = PoolWork (*)(shell::App&, shell::Invocation&);

// One command of the program, with exactly one of `handler` and `pool`.
// `handler` runs on the main thread, reads the call's arguments and answers
// through its responder. `pool` also runs on the main thread, in the order
// the calls arrive, and hands back the work that answers; the work runs on
// the blocking pool, and work that throws is answered with `pool_failure`,
// "{}" standing for what it threw.
struct Command {
  std::string_view name;
  CommandHandler handler = nullptr;
  PoolCommandHandler pool = nullptr;
  std::string_view pool_failure = {};
};

// Every command of the program, one row each.
std::span<const Command> commands();

// Main thread. Runs the command whose name is exactly `call.command`, on
// the main thread or the blocking pool as its row says. False: not a
// command of the program; the shell then answers "Command {} not found".
bool dispatch_command(shell::App& app, shell::Invocation& call);

}  // namespace tarnwick
