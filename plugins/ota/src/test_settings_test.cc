// Built only in an updater test build.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ota/config.h"
#include "signature.h"
#include "testing/minisign_tool.h"
#include "test_support/temp_dir.h"

namespace ota {
namespace {

// The environment variable is cleared first so that a value from outside cannot change the
// default, and cleared again at the end so that later tests do not inherit it. Setting it replaces
// scheme, host and port while the path stays, and {shell} remains a placeholder in the template.
TEST(TestSettings, SwitchUpdatesOnAgainstTheLocalHost) {
  ::unsetenv("TARNWICK_OTA_TEST_HOST");
  const OtaConfig config = apply_test_settings(default_config());
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.manifest_url_template, "http://127.0.0.1:8765/tarnwick/ota/{shell}/manifest.json");
  EXPECT_TRUE(validate_config(config));

  ::setenv("TARNWICK_OTA_TEST_HOST", "http://127.0.0.1:40123", 1);
  EXPECT_EQ(apply_test_settings(default_config()).manifest_url_template,
            "http://127.0.0.1:40123/tarnwick/ota/{shell}/manifest.json");
  ::unsetenv("TARNWICK_OTA_TEST_HOST");
}

TEST(TestSettings, TrustTheBuildTreesTestKey) {
  test_support::TempDir work;
  const std::filesystem::path keys = OTA_TEST_KEY_DIR;
  const testing::MinisignKey key(keys / "minisign.pub", keys / "minisign.key", work.path());
  const std::string manifest =
      R"({"version": "1.2.55+1", "archive": {"url": "http://127.0.0.1/b", "sha256": ")" + std::string(64, 'a') +
      R"(", "size": 1}})";
  // Signing and verifying use the same bytes, so success depends on the test settings listing the
  // public half of this key.
  auto verified = verify_manifest(manifest, key.sign(manifest), apply_test_settings(default_config()).public_keys);
  EXPECT_TRUE(verified) << verified.error().message;
}

}  // namespace
}  // namespace ota
