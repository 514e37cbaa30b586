/*
 * Derives the update addresses and public keys from constants fixed at build time, tidying each
 * text so that stray white space or slashes in a build setting do no harm.
 */
#include "config/deployment.h"

#include <string_view>

#include "deployment_values.h"

namespace tarnwick {

namespace {

// Text made up only of white space gives an empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string update_host() {
  // White space goes first, so that a "/" in front of a line break is still found: "host//\n"
  // becomes "host".
  std::string host = trimmed(deployment_values::kUpdateHost);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::string updater_endpoint() { return update_host() + "/tarnwick/updater/latest.json"; }

std::string updater_public_key() { return trimmed(deployment_values::kUpdaterPublicKey); }

std::string ota_manifest_url_template() { return update_host() + "/tarnwick/ota/{shell}/manifest.json"; }

std::string ota_public_key() { return trimmed(deployment_values::kOtaPublicKey); }

}  // namespace tarnwick
