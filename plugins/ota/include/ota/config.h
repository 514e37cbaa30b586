// The settings of the front-end bundle updater. Never read from a file: the
// program's start-up takes `default_config`, sets this edition's values and
// hands the record to the plug-in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ota/served_root.h"
#include "shell/context.h"
#include "shell/result.h"

namespace ota {

struct OtaConfig {
  // URL of the manifest, with "{shell}" (program version) and "{native}"
  // (`native_api_version`); the signature is the same URL plus ".sig".
  std::string manifest_url_template;
  // Trusted minisign public keys (bare key line, key file, or base64 of a
  // key file), tried in this order.
  std::vector<std::string> public_keys;
  std::string user_agent = "tarnwick-plugin-ota/0.1.0";
  // Root of the bundle store; none: the application data folder + "ota".
  std::optional<std::filesystem::path> store_dir;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds download_timeout{std::chrono::seconds(300)};
  std::uint64_t max_manifest_bytes = 1'048'576;
  std::uint64_t max_signature_bytes = 65'536;
  std::uint64_t max_archive_bytes = 134'217'728;
  std::uint64_t max_unpacked_bytes = 268'435'456;
  std::uint32_t native_api_version = 0;
  std::uint32_t max_boot_attempts = 1;
  std::uint32_t max_bundle_files = 20'000;
  // Switches checks, downloads and the launch-time bundle choice on.
  bool enabled = false;

  // Attached by `wrap_context_assets`; empty in `default_config`.
  std::shared_ptr<ServedRootCell> served_root;
};

OtaConfig default_config();

// `max_boot_attempts`, raised to 1 when it is 0.
std::uint32_t effective_max_boot_attempts(const OtaConfig& config);

// Checks the settings that updates need; checks nothing while `enabled` is
// false. Fails with the first "清单无效: " / "清单签名无效: " error.
shell::Result<void> validate_config(const OtaConfig& config);

// The manifest URL: every "{shell}" replaced by the program version's text,
// then every "{native}" by `native_api_version` in decimal.
std::string manifest_url(const OtaConfig& config, const shell::SemVer& program_version);

// In a build made with TARNWICK_OTA_TEST: `config` with updates switched on
// against the local test host (the URL base from the environment variable
// TARNWICK_OTA_TEST_HOST, else "http://127.0.0.1:8765") and the build's test
// key. In every other build: `config` unchanged. Start-up calls it last.
OtaConfig apply_test_settings(OtaConfig config);

}  // namespace ota
