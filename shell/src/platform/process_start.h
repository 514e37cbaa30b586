// Starting another program (shell/src/posix/).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::platform {

// Starts `executable` with `argv` (its own name first) and this process's
// environment, without waiting for it. Any thread.
Result<void> start_process(const std::filesystem::path& executable, const std::vector<std::string>& argv);

}  // namespace shell::platform
