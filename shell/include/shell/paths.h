// Where the application keeps its files.
#pragma once

#include <filesystem>
#include <string>

namespace shell {

struct AppPaths {
  std::filesystem::path app_data_dir;    // database, agent files, window state, stores
  std::filesystem::path local_data_dir;  // web view data, cookie jar
  std::filesystem::path webview_data_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path executable;      // the running program
};

// The folders for `identifier`, from the platform (shell/src/posix/: app and
// local data are $XDG_DATA_HOME, else ~/.local/share, joined with the
// identifier); the web view's data lives in its sub-folder "webview". Reads
// the environment; creates nothing.
AppPaths resolve_app_paths(const std::string& identifier);

}  // namespace shell
