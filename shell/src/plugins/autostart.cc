/*
 * Lets the page query and switch launch at login through plugin commands. Each command goes
 * straight to the platform layer, keyed by the identifier in the app's configuration, and its
 * result is turned into an answer for the caller.
 */
#include "shell/plugins/autostart.h"

#include "platform/autostart_entry.h"

namespace shell {

namespace {

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}

  std::string name() const override { return "autostart"; }

  // Returns false, leaving the call unanswered, for a command it does not know; otherwise the call
  // has been answered when this returns.
  bool invoke(App& app, std::string_view command, Invocation& call) override {
    const std::string& identifier = app.context().config.identifier;
    if (command == "is_enabled") {
      call.responder.resolve(Json(platform::autostart_enabled(identifier)));
    } else if (command == "enable") {
      answer(call, platform::enable_autostart(identifier, app.context().package.name, app.paths().executable, args_));
    } else if (command == "disable") {
      answer(call, platform::disable_autostart(identifier));
    } else {
      return false;
    }
    return true;
  }

 private:
  static void answer(Invocation& call, const Result<void>& done) {
    if (done) {
      call.responder.resolve(Json(nullptr));
    } else {
      call.responder.reject_message(done.error().message);
    }
  }

  // Fixed when the plugin is made and written into the entry on "enable", so the page cannot
  // choose the arguments.
  std::vector<std::string> args_;
};

}  // namespace

std::vector<std::filesystem::path> autostart_files(const std::string& identifier) {
  return platform::autostart_files(identifier);
}

std::unique_ptr<Plugin> autostart_plugin(std::vector<std::string> extra_args) {
  return std::make_unique<AutostartPlugin>(std::move(extra_args));
}

}  // namespace shell
