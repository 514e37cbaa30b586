#include "config/app_configuration.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "config/deployment.h"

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

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot == start) return false;
    for (char c : text.substr(start, dot - start)) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
    }
    start = dot + 1;
  }
  return true;
}

}  // namespace

std::optional<shell::SemVer> parse_semver(std::string_view text) {
  shell::SemVer version;
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const size_t first = text.find('.');
  const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch)) {
    return std::nullopt;
  }
  return version;
}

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
  auto version = parse_semver(kAppVersion);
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
