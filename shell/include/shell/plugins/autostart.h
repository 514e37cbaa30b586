// Plug-in "autostart": launch at login (on Linux an XDG autostart entry).
//   enable {}  disable {}  is_enabled {} -> bool
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> extra_args = {});

}  // namespace shell
