#include "shell/plugins/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/instance_lock.h"
#include "shell/json.h"

namespace shell {

namespace {

// A launch's message to the running instance: {"cwd": folder, "args": [...]}.
struct LaunchMessage {
  std::vector<std::string> args;
  std::string cwd;
};

std::string launch_message_text(App& app) {
  // A launch from a folder deleted meanwhile has no folder to name.
  std::error_code no_folder;
  const std::filesystem::path folder = std::filesystem::current_path(no_folder);
  Json message{{"cwd", no_folder ? std::string() : folder.string()}, {"args", app.options().argv}};
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whatever a sender put there: fields of the wrong type are left empty.
LaunchMessage read_launch_message(const std::string& text) {
  LaunchMessage read;
  Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return read;
  if (auto list = message.find("args"); list != message.end() && list->is_array()) {
    for (const auto& arg : *list) {
      if (arg.is_string()) read.args.push_back(arg.get<std::string>());
    }
  }
  if (auto folder = message.find("cwd"); folder != message.end() && folder->is_string()) read.cwd = *folder;
  return read;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string name() const override { return "single-instance"; }

  Result<void> initialize(App& app) override {
    const std::string& identifier = app.context().config.identifier;
    auto lock = platform::take_instance_lock(identifier, app.paths().app_data_dir, [this, &app](std::string text) {
      app.run_on_main([this, &app, message = read_launch_message(text)] {
        if (callback_) callback_(app, message.args, message.cwd);
      });
    });
    if (!lock) {
      // The lock file cannot be opened or locked here, yet an instance may
      // be running: a launch it answers is handed over as any second one.
      if (platform::send_to_lock_holder(identifier, app.paths().app_data_dir, launch_message_text(app))) std::exit(0);
      return lock.error();
    }
    if (!*lock) {
      if (!platform::send_to_lock_holder(identifier, app.paths().app_data_dir, launch_message_text(app))) {
        std::fprintf(stderr, "single-instance: another instance holds the lock but did not answer\n");
      }
      std::exit(0);
    }
    lock_ = std::move(*lock);
    return {};
  }

  // Frees the lock so that a restarted program can take it.
  void on_exit(App&) override { lock_.reset(); }

 private:
  SecondInstanceCallback callback_;
  std::unique_ptr<platform::InstanceLock> lock_;
};

}  // namespace

std::vector<std::filesystem::path> single_instance_files(const std::string& identifier,
                                                        const std::filesystem::path& app_data_dir) {
  return platform::instance_lock_files(identifier, app_data_dir);
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace shell
