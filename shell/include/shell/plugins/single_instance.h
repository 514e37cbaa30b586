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

struct InstanceFiles {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// Where the instance lock and socket of `identifier` are: $XDG_RUNTIME_DIR,
// else `app_data_dir`. Reads the environment; creates nothing. Any thread.
InstanceFiles instance_files(const std::filesystem::path& app_data_dir, const std::string& identifier);

}  // namespace shell
