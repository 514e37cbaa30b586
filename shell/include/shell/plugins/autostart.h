// Plug-in "autostart": launch at login (on Linux an XDG autostart entry).
//   enable {}  disable {}  is_enabled {} -> bool
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> extra_args = {});

// The files that launching `identifier` at login consists of, whether or
// not they exist now (so that nothing else writes there). Any thread.
std::vector<std::filesystem::path> autostart_files(const std::string& identifier);

}  // namespace shell
