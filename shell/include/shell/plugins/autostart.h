// Plug-in "autostart": launch at login, as an XDG autostart entry.
//   enable {}  disable {}  is_enabled {} -> bool
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> extra_args = {});

// The autostart entry of `identifier` ($XDG_CONFIG_HOME, else ~/.config).
std::filesystem::path autostart_entry_path(const std::string& identifier);
// The text of that entry: starts `executable` with `args` at login.
std::string autostart_entry_text(const std::string& name, const std::filesystem::path& executable,
                                 const std::vector<std::string>& args);

}  // namespace shell
