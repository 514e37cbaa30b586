// One run of the client: dispatch on the command, build and send the
// request, print the answer.
#pragma once

#include "command_line.h"

namespace tarnwick::cli {

// Gives the process's exit code. Reads standard input only for `append`
// without --text.
int run_cli(const Arguments& args);

}  // namespace tarnwick::cli
