#include "shell/plugins/autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace shell {

namespace {

// One argument of an Exec line: quoted, with the characters the desktop
// entry format reserves escaped.
std::string exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}

  std::string name() const override { return "autostart"; }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    const auto path = autostart_entry_path(app.context().config.identifier);
    std::error_code error;
    if (command == "is_enabled") {
      call.responder.resolve(Json(std::filesystem::exists(path, error)));
    } else if (command == "enable") {
      std::filesystem::create_directories(path.parent_path(), error);
      std::ofstream out(path, std::ios::trunc);
      out << autostart_entry_text(app.context().package.name, app.paths().executable, args_);
      out.close();
      if (!out) {
        call.responder.reject_message(fmt::format("cannot write {}", path.string()));
      } else {
        call.responder.resolve(Json(nullptr));
      }
    } else if (command == "disable") {
      std::filesystem::remove(path, error);
      if (error) {
        call.responder.reject_message(fmt::format("cannot remove {}: {}", path.string(), error.message()));
      } else {
        call.responder.resolve(Json(nullptr));
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

std::filesystem::path autostart_entry_path(const std::string& identifier) {
  std::filesystem::path config;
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
  for (const auto& arg : args) exec += " " + exec_argument(arg);
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n", name,
      exec);
}

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> extra_args) {
  return std::make_unique<AutostartPlugin>(std::move(extra_args));
}

}  // namespace shell
