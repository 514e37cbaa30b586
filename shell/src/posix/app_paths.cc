/*
 * Works out an application's folders from the XDG variables, or from HOME when those are not
 * usable, and finds the running program through /proc. It only computes paths and creates no
 * folder.
 */
#include "shell/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace shell {

namespace {

std::filesystem::path env_dir(const char* name, const char* fallback_under_home) {
  // A relative or empty value counts as unset.
  if (const char* value = std::getenv(name); value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback_under_home;
}

}  // namespace

AppPaths resolve_app_paths(const std::string& identifier) {
  AppPaths paths;
  paths.app_data_dir = env_dir("XDG_DATA_HOME", ".local/share") / identifier;
  paths.local_data_dir = paths.app_data_dir;
  paths.webview_data_dir = paths.local_data_dir / "webview";
  paths.cache_dir = env_dir("XDG_CACHE_HOME", ".cache") / identifier;
  std::error_code error;
  // With an error_code a failed read gives an empty path instead of an exception.
  paths.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return paths;
}

}  // namespace shell
