/*
 * Checks the asset overlay against real folders, links and a pipe under a temporary directory. The
 * fixture wraps a small in-memory provider, and the tests then switch bundles by setting the cell
 * in the returned settings, the way the plug-in's context would. File texts start with "bundle" or
 * "built-in", so an answer shows which side gave it. The last test calls the lookup directly,
 * without a provider.
 */
#include "asset_overlay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string_view>

#include "ota/plugin.h"
#include "testing/map_assets.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using testing::MapAssets;
using test_support::TempDir;
using testing::text_of;
using test_support::write_text;

class Overlay : public ::testing::Test {
 protected:
  Overlay() {
    // "/x" and "/index.html" exist on both sides or gain a bundle counterpart later, while
    // "/assets/missing.js" stays built-in, so both precedence and fallback can be seen.
    context_.assets = std::make_unique<MapAssets>(std::map<std::string, std::string, std::less<>>{
        {"/index.html", "built-in index"}, {"/assets/missing.js", "built-in missing"}, {"/x", "built-in x"}});
    config_ = wrap_context_assets(context_, default_config());
    write_text(bundle_ / "index.html", "bundle index");
    write_text(bundle_ / "assets" / "app.js", "bundle app");
    // This text must never come back as an answer; the links made in a later test point at it or
    // at its folder.
    write_text(dir_.path() / "x", "outside the bundle");
  }

  TempDir dir_;
  // Initialised from `dir_`, so it has to stay declared after it.
  fs::path bundle_ = dir_.path() / "bundles" / "seq-1";
  shell::Context context_;
  OtaConfig config_;
};

TEST_F(Overlay, BuiltInFilesUntilABundleIsServed) {
  ASSERT_TRUE(config_.served_root);
  EXPECT_EQ(text_of(context_.assets->get("/index.html")), "built-in index");
  EXPECT_EQ(context_.assets->digests("/index.html"), std::vector<std::string>{"sha256-built-in"});
}

// `key` is a string_view so that it can carry a NUL byte; "(none)" stands for a request that
// neither side answers.
struct KeyCase {
  std::string_view key;
  const char* answer;
};

TEST_F(Overlay, ServesBundleFilesInFrontOfTheBuiltInOnes) {
  // The cell is set after wrapping, which shows that the provider picks up the change on its next
  // request.
  config_.served_root->set(bundle_);
  // Refused keys fall through to the built-in provider, which has no entry under those exact
  // spellings, hence "(none)". "/./index.html" is refused for its leading dot, while the dot in
  // "/assets//./app.js" comes later and vanishes.
  const KeyCase cases[] = {
      {"/index.html", "bundle index"},
      {"//index.html", "bundle index"},
      {"/assets/app.js", "bundle app"},
      {"/assets//./app.js", "bundle app"},
      {"/assets\\app.js", "bundle app"},
      {"/assets/missing.js", "built-in missing"},
      {"/./index.html", "(none)"},
      {"/../x", "(none)"},
      {"/assets/../../x", "(none)"},
      {"/a\\..\\..\\x", "(none)"},
      {"/C:/x", "(none)"},
      {"/\\x", "(none)"},
      {"/assets", "(none)"},
      {"/", "(none)"},
  };
  for (const auto& [key, answer] : cases) EXPECT_EQ(text_of(context_.assets->get(key)), answer) << key;
  EXPECT_TRUE(context_.assets->digests("/index.html").empty());
  EXPECT_EQ(context_.assets->digests("/assets/missing.js"), std::vector<std::string>{"sha256-built-in"});

  // Clearing the cell brings back the built-in text although the bundle's file is still on disk.
  config_.served_root->set(std::nullopt);
  EXPECT_EQ(text_of(context_.assets->get("/index.html")), "built-in index");
}

TEST_F(Overlay, LinksAndNulBytesNeverReachPastTheBundle) {
  using namespace std::string_view_literals;
  write_text(bundle_ / "sub" / "a.js", "bundle a");
  fs::create_symlink("/etc/passwd", bundle_ / "passwd");
  fs::create_symlink(dir_.path() / "x", bundle_ / "x");                 // the built-in key "/x" answers instead
  fs::create_directory_symlink(dir_.path(), bundle_ / "up");           // a link in the middle of the path
  fs::create_directory_symlink(bundle_ / "sub", bundle_ / "sub-link");  // even to a folder inside the bundle
  fs::create_symlink(bundle_ / "index.html", bundle_ / "assets" / "index-link.html");
  // The pipe has no writer, so a blocking open for reading would hang the test; the non-blocking
  // one succeeds and the file type test refuses it.
  ASSERT_EQ(::mkfifo((bundle_ / "pipe").c_str(), 0600), 0);
  config_.served_root->set(bundle_);
  // The `sv` suffix keeps the bytes after a NUL. Without it "/index.html\0" would shrink to
  // "/index.html" and be answered with "bundle index".
  const KeyCase cases[] = {
      {"/sub/a.js", "bundle a"},
      {"/passwd", "(none)"},
      {"/x", "built-in x"},
      {"/up/x", "(none)"},
      {"/up/bundles/seq-1/index.html", "(none)"},
      {"/sub-link/a.js", "(none)"},
      {"/assets/index-link.html", "(none)"},
      {"/pipe", "(none)"},
      {"/sub/a.js\0.png"sv, "(none)"},
      {"/index.html\0"sv, "(none)"},
      {"\0/index.html"sv, "(none)"},
  };
  for (const auto& [key, answer] : cases) EXPECT_EQ(text_of(context_.assets->get(key)), answer) << key;
}

TEST_F(Overlay, ListingAndSetUpAreTheBuiltInProvidersOwn) {
  config_.served_root->set(bundle_);
  std::vector<std::string> keys;
  for (const auto& entry : context_.assets->list()) keys.push_back(entry.key);
  // "/assets/app.js" is absent although the bundle being served has it: bundle files are not
  // listed.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/missing.js", "/index.html", "/x"}));
}

TEST(LookupBundleFile, FindsOnlyPlainFilesOfTheServedBundle) {
  TempDir dir;
  ServedRootCell cell;
  EXPECT_FALSE(lookup_bundle_file(cell, "/index.html"));
  write_text(dir.path() / "index.html", "i");
  cell.set(dir.path());
  EXPECT_EQ(lookup_bundle_file(cell, "/index.html")->path, dir.path() / "index.html");
  EXPECT_FALSE(lookup_bundle_file(cell, "/./index.html"));
  // Both this key and "///" are empty once the leading slashes are gone, and so name no file.
  EXPECT_FALSE(lookup_bundle_file(cell, ""));
  EXPECT_FALSE(lookup_bundle_file(cell, "///"));
}

}  // namespace
}  // namespace ota
