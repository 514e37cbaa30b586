/*
 * Ties the updater to the program's life cycle: initialisation builds the context and hands it to
 * the app, and exit gives up the store lock.
 */
#include "ota/plugin.h"

#include <mutex>

#include "ota/context.h"
#include "setup.h"

namespace ota {

namespace {

class OtaPlugin : public shell::Plugin {
 public:
  explicit OtaPlugin(OtaConfig config) : config_(std::move(config)) {}

  std::string name() const override { return "ota"; }

  shell::Result<void> initialize(shell::App& app) override {
    auto context = run_ota_setup(config_, app.context().package.version, app.paths().app_data_dir);
    // A failed setup returns null and is not reported as an error, so the program starts without a
    // managed context.
    if (context) app.manage<OtaContext>(std::move(context));
    return {};
  }

  // Lets a restarted program take the store over at once.
  void on_exit(shell::App& app) override {
    if (auto context = app.state<OtaContext>()) {
      // Waits for a running check or download, whose caller holds this lock, before letting the
      // store go.
      std::lock_guard lock(context->operation_lock);
      context->store_lock.reset();
    }
  }

 private:
  OtaConfig config_;
};

}  // namespace

std::unique_ptr<shell::Plugin> ota_plugin_init(OtaConfig config) {
  return std::make_unique<OtaPlugin>(std::move(config));
}

}  // namespace ota
