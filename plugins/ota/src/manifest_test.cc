/*
 * Checks reading and writing of manifests on literal documents, without files or network. Accepted
 * input is checked through the fields or the rewritten JSON. Refused input runs through a table
 * whose rows give a label, the document and a piece of the expected message; only that piece is
 * compared, so the wording around it may change.
 */
#include "manifest.h"

#include <gtest/gtest.h>

namespace ota {
namespace {

// Holds just the required keys. The two-character sha256 passes because reading checks types, not
// the form of the hash.
constexpr const char* kMinimal =
    R"({"version": "1.2.55+3", "archive": {"url": "https://h/b.tar.gz", "sha256": "ab", "size": 10}})";

TEST(Manifest, OptionalKeysTakeTheirDefaults) {
  auto manifest = read_manifest_json(kMinimal);
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_FALSE(manifest->runtime_version);
  EXPECT_EQ(display_resource_version(manifest->version), "1.2.55+3");
  EXPECT_EQ(manifest->min_shell_version.major, 0u);
  EXPECT_EQ(manifest->native_api_version, 0u);
  EXPECT_FALSE(manifest->created_at);
  EXPECT_FALSE(manifest->notes);
  EXPECT_EQ(manifest->archive.size, 10u);
}

TEST(Manifest, WritesAllSevenKeysInOrder) {
  // Keys arrive out of order, with unknown ones at both levels and createdAt as null. The output
  // must still have the fixed order, drop the unknown keys and turn revision r3 into 3.
  auto manifest = read_manifest_json(
      R"({"notes": "n", "unknown": {"x": [1]}, "archive": {"size": 10, "sha256": "ab", "url": "https://h/b",
          "extra": 1}, "version": "1.2.55+r3", "minShellVersion": "1.2.0", "runtimeVersion": "1.2.55",
          "nativeApiVersion": 3, "createdAt": null})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(write_manifest_json(*manifest).dump(),
            R"({"runtimeVersion":"1.2.55","version":"1.2.55+3","minShellVersion":"1.2.0","nativeApiVersion":3,)"
            R"("createdAt":null,"notes":"n","archive":{"url":"https://h/b","sha256":"ab","size":10}})");
}

struct BadManifest {
  const char* label;
  const char* json;
  const char* message_part;
};

// Nested keys are reported by their bare name, `size` and not `archive.size`. 4294967296 is 2^32,
// one more than a 32-bit field can hold. A bad runtimeVersion is recognised by the key name that
// field_error() appends, whereas a bad version returns its own error unchanged.
TEST(Manifest, StrictReadingRefuses) {
  const BadManifest cases[] = {
      {"missing version", R"({"archive": {"url": "u", "sha256": "s", "size": 1}})", "missing field `version`"},
      {"missing archive", R"({"version": "1.2.3"})", "missing field `archive`"},
      {"missing archive.size", R"({"version": "1.2.3", "archive": {"url": "u", "sha256": "s"}})",
       "missing field `size`"},
      {"duplicate top-level key",
       R"({"version": "1.2.3", "version": "1.2.4", "archive": {"url": "u", "sha256": "s", "size": 1}})",
       "duplicate field `version`"},
      {"duplicate nested key",
       R"({"version": "1.2.3", "archive": {"url": "u", "url": "v", "sha256": "s", "size": 1}})",
       "duplicate field `url`"},
      {"null where not allowed", R"({"version": "1.2.3", "minShellVersion": null,
           "archive": {"url": "u", "sha256": "s", "size": 1}})", "invalid type: null"},
      {"negative size", R"({"version": "1.2.3", "archive": {"url": "u", "sha256": "s", "size": -1}})",
       "expected u64"},
      {"native api above 32 bits", R"({"version": "1.2.3", "nativeApiVersion": 4294967296,
           "archive": {"url": "u", "sha256": "s", "size": 1}})", "expected u32"},
      {"trailing value", R"({"version": "1.2.3", "archive": {"url": "u", "sha256": "s", "size": 1}} {})",
       "parse error"},
      {"bad version", R"({"version": "1.2.3-rc.1", "archive": {"url": "u", "sha256": "s", "size": 1}})",
       "版本错误: 资源版本不支持预发布后缀"},
      {"bad runtime version", R"({"runtimeVersion": "1.2", "version": "1.2.3",
           "archive": {"url": "u", "sha256": "s", "size": 1}})", "runtimeVersion"},
      {"not an object", R"(["version"])", "invalid type: sequence"},
  };
  for (const auto& [label, json, message_part] : cases) {
    auto manifest = read_manifest_json(json);
    // Ends the whole test at the first document that is wrongly accepted, as there is no error to
    // read then.
    ASSERT_FALSE(manifest) << label;
    EXPECT_NE(manifest.error().message.find(message_part), std::string::npos)
        << label << ": " << manifest.error().message;
  }
}

// Only whitespace may follow the document; a second value, as in the table above, is a parse
// error.
TEST(Manifest, TrailingWhitespaceIsAccepted) {
  EXPECT_TRUE(read_manifest_json(std::string(kMinimal) + " \n\t"));
}

}  // namespace
}  // namespace ota
