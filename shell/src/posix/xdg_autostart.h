// Launch at login as an XDG autostart entry: the parts of it tests read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shell::platform {

// The autostart entry of `identifier` ($XDG_CONFIG_HOME, else ~/.config).
std::filesystem::path autostart_entry_path(const std::string& identifier);
// The text of that entry: starts `executable` with `args` at login.
std::string autostart_entry_text(const std::string& name, const std::filesystem::path& executable,
                                 const std::vector<std::string>& args);

}  // namespace shell::platform
