// The failure of the last system call, as the channel reports it.
#pragma once

#include "shell/result.h"

namespace tarnwick {

// An I/O error whose message is the text of what errno now holds. Call it
// right after the failed call, on the thread that made it.
shell::Error os_error();

}  // namespace tarnwick
