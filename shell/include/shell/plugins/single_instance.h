// Plug-in "single-instance": one running program per user. A second launch
// hands its command line and working folder to the first and ends with
// exit code 0 while the plug-ins initialise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

// Called on the main thread of the running instance.
using SecondInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& working_dir)>;

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback);

// The files that hold the instance lock of `identifier` and its channel
// (`app_data_dir` stands in where the session has no runtime folder),
// whether or not they exist now. Any thread.
std::vector<std::filesystem::path> single_instance_files(const std::string& identifier,
                                                        const std::filesystem::path& app_data_dir);

}  // namespace shell
