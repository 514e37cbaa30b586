#include "config/app_configuration.h"

#include <stdexcept>

#include "config/deployment.h"
#include "shell/semver.h"

namespace tarnwick {

namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = kMainWindowLabel;
  window.url = "index.html";
  window.title = kProductName;
  window.width = 1280.0;
  window.height = 820.0;
  window.min_width = 960.0;
  window.min_height = 600.0;
  return window;
}

shell::Json updater_settings() {
  return {
      {"endpoints", shell::Json::array({updater_endpoint()})},
      {"pubkey", updater_public_key()},
      // The downloaded installer shows its progress and asks nothing.
      {"windows", {{"installMode", "passive"}}},
  };
}

}  // namespace

shell::AppConfig app_configuration() {
  shell::AppConfig config;
  config.product_name = kProductName;
  config.version = kAppVersion;
  config.identifier = kAppIdentifier;
  config.windows = {main_window()};
  config.build.frontend_dist = "../dist-desktop";
  config.build.dev_url = "http://127.0.0.1:5173";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  config.bundle.external_bins = {"binaries/tarnwick-cli"};
  config.plugins = shell::Json::object();
  config.plugins["updater"] = updater_settings();
  return config;
}

shell::PackageInfo package_info() {
  auto version = shell::parse_semver(kAppVersion);
  // The version is a constant of this file; a text that does not parse is a
  // build fault, not a run-time condition.
  if (!version) throw std::logic_error("the application version does not parse");
  shell::PackageInfo info;
  info.name = kProductName;
  info.version = std::move(*version);
  info.description = "Tarnwick 桌面端";
  info.package_name = "tarnwick-desktop";
  return info;
}

}  // namespace tarnwick
