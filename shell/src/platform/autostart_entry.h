// Launch at login, the platform's way (shell/src/posix/: an XDG autostart
// entry). Any thread; failures carry the entry's path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::platform {

bool autostart_enabled(const std::string& identifier);
// Starts `executable` with `args` at login, shown to the user as `name`.
Result<void> enable_autostart(const std::string& identifier, const std::string& name,
                              const std::filesystem::path& executable, const std::vector<std::string>& args);
Result<void> disable_autostart(const std::string& identifier);
// The files that launching at login consists of, whether or not they exist.
std::vector<std::filesystem::path> autostart_files(const std::string& identifier);

}  // namespace shell::platform
