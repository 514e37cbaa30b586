/*
 * Pins down the default settings, the validation rules with their exact messages, and the filling
 * of the manifest address. Validation tests start from a complete, enabled configuration and break
 * one thing at a time, so a failure can be traced to a single rule. The last test is compiled only
 * without the test macro, as that macro changes what it checks.
 */
#include "ota/config.h"

#include <gtest/gtest.h>

#include "shell/semver.h"

namespace ota {
namespace {

// These settings must pass validation as they stand; otherwise the cases below could fail for a
// reason other than the one they name.
OtaConfig enabled_config() {
  OtaConfig config = default_config();
  config.enabled = true;
  config.manifest_url_template = "https://updates.example/tarnwick/ota/{shell}/manifest.json";
  config.public_keys = {"key"};
  return config;
}

TEST(OtaConfig, DefaultsAreThisEditionsOff) {
  const OtaConfig config = default_config();
  EXPECT_FALSE(config.enabled);
  EXPECT_TRUE(config.manifest_url_template.empty());
  EXPECT_TRUE(config.public_keys.empty());
  EXPECT_EQ(config.user_agent, "tarnwick-plugin-ota/0.1.0");
  EXPECT_FALSE(config.store_dir);
  EXPECT_EQ(config.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(config.download_timeout, std::chrono::seconds(300));
  // The four limits are 1 MiB, 64 KiB, 128 MiB and 256 MiB, so an unpacked bundle may be twice as
  // large as its archive limit.
  EXPECT_EQ(config.max_manifest_bytes, 1048576u);
  EXPECT_EQ(config.max_signature_bytes, 65536u);
  EXPECT_EQ(config.max_archive_bytes, 134217728u);
  EXPECT_EQ(config.max_unpacked_bytes, 268435456u);
  EXPECT_EQ(config.native_api_version, 0u);
  EXPECT_EQ(config.max_boot_attempts, 1u);
  EXPECT_EQ(config.max_bundle_files, 20000u);
  EXPECT_FALSE(config.served_root);
}

TEST(OtaConfig, SwitchedOffChecksNothing) {
  OtaConfig config = default_config();
  // The same zero is refused once updates are on, so passing here shows that the switch is looked
  // at first.
  config.max_manifest_bytes = 0;
  EXPECT_TRUE(validate_config(config));
}

// `change` is a plain function pointer, so the lambdas in the table cannot capture anything.
struct ValidationCase {
  const char* label;
  void (*change)(OtaConfig&);
  const char* message;
};

TEST(OtaConfig, ValidationRulesInOrder) {
  // The rows follow the order of the tests in `validate_config`. The expected text for the blank
  // before the scheme has two spaces after the colon: one from the message and one from the
  // untrimmed address.
  const ValidationCase cases[] = {
      {"empty template", [](OtaConfig& c) { c.manifest_url_template = ""; }, "清单无效: manifest_url_template 不能为空"},
      {"blank template", [](OtaConfig& c) { c.manifest_url_template = " \t "; }, "清单无效: manifest_url_template 不能为空"},
      {"blank before the scheme",
       [](OtaConfig& c) { c.manifest_url_template = " https://h/{shell}/m.json"; },
       "清单无效: manifest_url_template 必须是 http(s) 地址:  https://h/{shell}/m.json"},
      {"ftp", [](OtaConfig& c) { c.manifest_url_template = "ftp://h/{shell}"; },
       "清单无效: manifest_url_template 必须是 http(s) 地址: ftp://h/{shell}"},
      {"no {shell}", [](OtaConfig& c) { c.manifest_url_template = "https://h/{native}/m.json"; },
       "清单无效: manifest_url_template 必须包含 {shell}：资源按二进制版本分目录下发"},
      {"query", [](OtaConfig& c) { c.manifest_url_template = "https://h/{shell}/m.json?x=1"; },
       "清单无效: manifest_url_template 不能带 query 或 fragment（签名地址由它在后面追加 .sig）"},
      {"fragment", [](OtaConfig& c) { c.manifest_url_template = "http://h/{shell}/m.json#x"; },
       "清单无效: manifest_url_template 不能带 query 或 fragment（签名地址由它在后面追加 .sig）"},
      {"no keys", [](OtaConfig& c) { c.public_keys.clear(); }, "清单签名无效: 至少需要一把 minisign 公钥"},
      {"no keys beats zero limits",
       [](OtaConfig& c) {
         // Two rules are broken at once; the missing key must win because it is tested before the
         // limits.
         c.public_keys.clear();
         c.max_archive_bytes = 0;
       },
       "清单签名无效: 至少需要一把 minisign 公钥"},
      {"zero manifest limit", [](OtaConfig& c) { c.max_manifest_bytes = 0; }, "清单无效: 大小上限不能为 0"},
      {"zero signature limit", [](OtaConfig& c) { c.max_signature_bytes = 0; }, "清单无效: 大小上限不能为 0"},
      {"zero archive limit", [](OtaConfig& c) { c.max_archive_bytes = 0; }, "清单无效: 大小上限不能为 0"},
      {"zero unpacked limit", [](OtaConfig& c) { c.max_unpacked_bytes = 0; }, "清单无效: 大小上限不能为 0"},
  };
  for (const ValidationCase& validation : cases) {
    // A fresh copy for each row keeps one row's change from leaking into the next.
    OtaConfig config = enabled_config();
    validation.change(config);
    auto result = validate_config(config);
    // Must be an assertion that stops the test, because the next line reads the error, which a
    // successful result does not have.
    ASSERT_FALSE(result) << validation.label;
    EXPECT_EQ(result.error().message, validation.message) << validation.label;
  }
  // Lists what validation lets through: a zero file count, zero boot attempts, which
  // `effective_max_boot_attempts` later reads as one, and a key text that is not a key.
  OtaConfig unchecked = enabled_config();
  unchecked.max_bundle_files = 0;
  unchecked.max_boot_attempts = 0;
  unchecked.public_keys = {"not even a key"};
  EXPECT_TRUE(validate_config(unchecked));
}

TEST(OtaConfig, ZeroBootAttemptsMeansOne) {
  OtaConfig config = default_config();
  // Zero is raised to 1 by the accessor and the stored setting stays 0, so callers have to go
  // through the accessor.
  config.max_boot_attempts = 0;
  EXPECT_EQ(effective_max_boot_attempts(config), 1u);
  config.max_boot_attempts = 3;
  EXPECT_EQ(effective_max_boot_attempts(config), 3u);
}

TEST(OtaConfig, ManifestUrlFillsEveryPlaceholder) {
  OtaConfig config = default_config();
  // `{shell}` appears twice to show that replacement goes on after the first match; with native
  // version 3 the path becomes 1.2.55/3/1.2.55.json.
  config.manifest_url_template = "https://h/{shell}/{native}/{shell}.json";
  config.native_api_version = 3;
  EXPECT_EQ(manifest_url(config, *shell::parse_semver("1.2.55")), "https://h/1.2.55/3/1.2.55.json");
  // The pre-release and build parts are kept in the address, and "+" is inserted as it is, without
  // percent-encoding.
  EXPECT_EQ(manifest_url(config, *shell::parse_semver("1.2.55-rc.1+b7")), "https://h/1.2.55-rc.1+b7/3/1.2.55-rc.1+b7.json");
}

#ifndef TARNWICK_OTA_TEST
TEST(OtaConfig, ReleaseBuildsKeepTheirSettings) {
  OtaConfig config = default_config();
  config.manifest_url_template = "https://updates.example/{shell}/m.json";
  // The settings go in with updates off and no keys, so a build that applied test values would
  // show up in each of the three checks.
  const OtaConfig kept = apply_test_settings(config);
  EXPECT_FALSE(kept.enabled);
  EXPECT_EQ(kept.manifest_url_template, config.manifest_url_template);
  EXPECT_TRUE(kept.public_keys.empty());
}
#endif

}  // namespace
}  // namespace ota
