/*
 * Admits a loopback address by its exact spelling and wraps it in a plug-in whose script defines
 * it as a page global.
 */
#include "test_sync_server.h"

#include <charconv>

#include <shell/json.h>

namespace tarnwick {

namespace {

class TestSyncServerPlugin final : public shell::Plugin {
 public:
  explicit TestSyncServerPlugin(std::string address) : address_(std::move(address)) {}

  std::string name() const override { return "test-sync-server"; }

  std::vector<std::string> page_scripts() const override {
    // The JSON dump quotes and escapes the address as a script string; a property defined with
    // only `value` cannot be reassigned by the page.
    return {"Object.defineProperty(window, \"__TARNWICK_API_BASE__\", {value: " + shell::Json(address_).dump() +
            "});"};
  }

 private:
  std::string address_;
};

}  // namespace

std::optional<std::string> loopback_server_address(std::string_view value) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  const std::string_view port_text = value.substr(kPrefix.size());
  unsigned port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Parsing stops at the first non-digit, so "80/v3" fails on `end`; 70000 fits an unsigned and
  // needs the range check.
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  return std::string(value);
}

std::unique_ptr<shell::Plugin> test_sync_server_plugin(std::string address) {
  return std::make_unique<TestSyncServerPlugin>(std::move(address));
}

}  // namespace tarnwick
