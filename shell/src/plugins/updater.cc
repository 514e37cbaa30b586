#include "shell/plugins/updater.h"

#include <fmt/format.h>

namespace shell {

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  // A broken feed setting is a build fault: refuse to start rather than
  // offer updates that can never be checked.
  Result<void> initialize(App& app) override {
    const Json& plugins = app.context().config.plugins;
    auto settings = plugins.find("updater");
    if (settings == plugins.end()) return {};
    const auto endpoints = settings->find("endpoints");
    if (endpoints != settings->end() && !endpoints->is_array()) {
      return make_error(ErrorCode::kInvalidArgument, "updater: endpoints must be a list of URLs");
    }
    const auto pubkey = settings->find("pubkey");
    if (pubkey != settings->end() && !pubkey->is_string()) {
      return make_error(ErrorCode::kInvalidArgument, "updater: pubkey must be text");
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell
