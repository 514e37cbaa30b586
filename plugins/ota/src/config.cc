/*
 * Supplies the updater's settings, checks them and builds the manifest address from them.
 * Validation stops at the first broken rule, so the order of the tests decides which message is
 * reported. Builds with the test macro replace the address template and keys and switch updates
 * on; other builds leave the settings as they are.
 */
#include "ota/config.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "ota/ota_error.h"
#include "shell/semver.h"
#include "text.h"

#ifdef TARNWICK_OTA_TEST
#include "ota_test_key.h"
#endif

namespace ota {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement is never searched again. `from`
  // must not be empty, since an empty text is found at every position and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

OtaConfig default_config() { return OtaConfig{}; }

std::uint32_t effective_max_boot_attempts(const OtaConfig& config) {
  return config.max_boot_attempts == 0 ? 1 : config.max_boot_attempts;
}

shell::Result<void> validate_config(const OtaConfig& config) {
  // With updates off even zero limits and an empty template pass.
  if (!config.enabled) return {};
  const std::string& url = config.manifest_url_template;
  if (trim_whitespace(url).empty()) return ota_error(OtaErrorKind::kManifestInvalid, "manifest_url_template 不能为空");
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return ota_error(OtaErrorKind::kManifestInvalid,
                     fmt::format("manifest_url_template 必须是 http(s) 地址: {}", url));
  }
  if (url.find("{shell}") == std::string::npos) {
    return ota_error(OtaErrorKind::kManifestInvalid,
                     "manifest_url_template 必须包含 {shell}：资源按二进制版本分目录下发");
  }
  if (url.find_first_of("?#") != std::string::npos) {
    return ota_error(OtaErrorKind::kManifestInvalid,
                     "manifest_url_template 不能带 query 或 fragment（签名地址由它在后面追加 .sig）");
  }
  // Only the presence of a key is checked here, not whether its text can be read as one.
  if (config.public_keys.empty()) return ota_error(OtaErrorKind::kSignatureInvalid, "至少需要一把 minisign 公钥");
  if (config.max_manifest_bytes == 0 || config.max_signature_bytes == 0 || config.max_archive_bytes == 0 ||
      config.max_unpacked_bytes == 0) {
    return ota_error(OtaErrorKind::kManifestInvalid, "大小上限不能为 0");
  }
  return {};
}

std::string manifest_url(const OtaConfig& config, const shell::SemVer& program_version) {
  std::string url = config.manifest_url_template;
  // The order of the two replacements does not matter, because a version text contains no braces.
  replace_all(url, "{shell}", shell::semver_text(program_version));
  replace_all(url, "{native}", std::to_string(config.native_api_version));
  return url;
}

OtaConfig apply_test_settings(OtaConfig config) {
#ifdef TARNWICK_OTA_TEST
  const char* host = std::getenv("TARNWICK_OTA_TEST_HOST");
  config.enabled = true;
  config.manifest_url_template =
      std::string(host && *host ? host : "http://127.0.0.1:8765") + "/tarnwick/ota/{shell}/manifest.json";
  config.public_keys = {kTestPublicKey};
#endif
  return config;
}

}  // namespace ota
