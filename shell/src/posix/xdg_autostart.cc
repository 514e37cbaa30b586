/*
 * Turns launch at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The file's existence is the only state kept, and writing, checking and
 * removing all take its path from autostart_entry_path, so they agree as long as the environment
 * stays the same.
 */
#include "posix/xdg_autostart.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/autostart_entry.h"
#include "shell/whole_file.h"

namespace shell::platform {

namespace {

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves escaped.
std::string exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // For example, a"b$c comes out as "a\"b\$c" with its outer quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::filesystem::path autostart_entry_path(const std::string& identifier) {
  std::filesystem::path config;
  // A relative value is passed over in favour of the folder under HOME.
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/') {
    config = value;
  } else {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
  }
  return config / "autostart" / (identifier + ".desktop");
}

std::string autostart_entry_text(const std::string& name, const std::filesystem::path& executable,
                                 const std::vector<std::string>& args) {
  std::string exec = exec_argument(executable.string());
  // Each argument gets its own quotes, so a space inside one does not split it.
  for (const auto& arg : args) exec += " " + exec_argument(arg);
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n", name,
      exec);
}

bool autostart_enabled(const std::string& identifier) {
  std::error_code error;
  // A path that cannot be checked counts as not enabled, since the error is dropped and the result
  // is false.
  return std::filesystem::exists(autostart_entry_path(identifier), error);
}

Result<void> enable_autostart(const std::string& identifier, const std::string& name,
                              const std::filesystem::path& executable, const std::vector<std::string>& args) {
  const auto path = autostart_entry_path(identifier);
  std::error_code error;
  // A failure is not handled here because the write below then fails and is reported.
  std::filesystem::create_directories(path.parent_path(), error);
  if (!write_whole_file(path, autostart_entry_text(name, executable, args))) {
    return make_error(ErrorCode::kIo, fmt::format("cannot write {}", path.string()));
  }
  return {};
}

Result<void> disable_autostart(const std::string& identifier) {
  const auto path = autostart_entry_path(identifier);
  std::error_code error;
  // Removing a missing file is no error, so disabling twice succeeds.
  std::filesystem::remove(path, error);
  if (error) return make_error(ErrorCode::kIo, fmt::format("cannot remove {}: {}", path.string(), error.message()));
  return {};
}

std::vector<std::filesystem::path> autostart_files(const std::string& identifier) {
  return {autostart_entry_path(identifier)};
}

}  // namespace shell::platform
