// What the plug-in does at start-up, apart from the shell.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "ota/config.h"
#include "ota/context.h"
#include "shell/context.h"
#include "shell/result.h"

namespace ota {

// Checks the settings (when updates are on), resolves the store root
// (`store_dir`, else `app_data_dir` + "ota"; an empty `app_data_dir` is the
// shell failing to give the folder), makes the launch decision when updates
// are on, sets the served root and builds the context. When another process
// owns the store the decision is left to it and the built-in files are served.
shell::Result<std::shared_ptr<OtaContext>> ota_setup(OtaConfig config, const shell::SemVer& program_version,
                                                     const std::filesystem::path& app_data_dir);

// `ota_setup`, logging a failure at error level and giving none instead.
std::shared_ptr<OtaContext> run_ota_setup(OtaConfig config, const shell::SemVer& program_version,
                                          const std::filesystem::path& app_data_dir);

}  // namespace ota
