// The dispatcher of the program's own commands (names without "plugin:").
#pragma once

#include <shell/app.h>

namespace tarnwick {

// Main thread. Reads the call's arguments and runs the command, answering
// through the call's responder at once (synchronous commands) or later from
// the blocking pool (db_exec, db_tx, ota_check, ota_download). False: not a
// command of the program; the shell then answers "Command {} not found".
bool dispatch_command(shell::App& app, shell::Invocation& call);

}  // namespace tarnwick
