// The dispatcher of the program's own commands (names without "plugin:").
#pragma once

#include <shell/app.h>

#include <span>
#include <string_view>

namespace tarnwick {

using CommandHandler = void (*)(shell::App&, shell::Invocation&);

// One command of the program. A handler reads the call's arguments and
// answers through its responder.
struct Command {
  std::string_view name;
  CommandHandler handler;
  // Empty: the handler runs on the main thread and answers at once.
  // Otherwise it runs on the blocking pool, and a handler that throws is
  // answered with this text, "{}" standing for what it threw.
  std::string_view pool_failure = {};
};

// Every command of the program, one row each.
std::span<const Command> commands();

// Main thread. Runs the command whose name is exactly `call.command`, on
// the main thread or the blocking pool as its row says. False: not a
// command of the program; the shell then answers "Command {} not found".
bool dispatch_command(shell::App& app, shell::Invocation& call);

}  // namespace tarnwick
