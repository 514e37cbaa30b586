// Plug-in "process": the page ends or restarts the program.
//   exit {code}  restart {}
#pragma once

#include <memory>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> process_plugin();

}  // namespace shell
