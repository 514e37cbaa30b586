/*
 * Pins what app_configuration(), package_info() and context_thread_body() return. The expected
 * values are written out as literals instead of reusing the constants, so changing a constant has
 * to be repeated here on purpose. The last test sends a stub asset provider through the whole
 * context assembly and checks that the parts arrive.
 */
#include "config/app_configuration.h"

#include <gtest/gtest.h>

#include "config/generated_context.h"

namespace tarnwick {
namespace {

TEST(AppConfiguration, HoldsTheApplicationsOwnValues) {
  const auto config = app_configuration();
  EXPECT_EQ(config.product_name, "Tarnwick");
  EXPECT_EQ(config.version, "1.2.55");
  EXPECT_EQ(config.identifier, "com.morvelan.tarnwick");
  EXPECT_EQ(config.build.frontend_dist, "../dist-desktop");
  EXPECT_TRUE(config.build.dev_url.starts_with("http://127.0.0.1:5173"));
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.external_bins, std::vector<std::string>{"binaries/tarnwick-cli"});

  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Tarnwick");
  EXPECT_EQ(window.width, 1280.0);
  EXPECT_EQ(window.height, 820.0);
  EXPECT_EQ(window.min_width, 960.0);
  EXPECT_EQ(window.min_height, 600.0);
  // main_window() does not set these flags, so this line and the next pin the shell's defaults.
  EXPECT_TRUE(window.visible && window.decorations && window.resizable);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.center);
}

TEST(AppConfiguration, UpdaterIsTheOnlyPluginSetting) {
  const auto config = app_configuration();
  ASSERT_EQ(config.plugins.size(), 1u);
  const auto& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.ends_with("/tarnwick/updater/latest.json")) << endpoint;
  // A host that kept its trailing "/" would put "//tarnwick" into the endpoint; update_host()
  // strips it.
  EXPECT_EQ(endpoint.find("//tarnwick"), std::string::npos) << endpoint;
  // Only the type is checked, because the key depends on the build and may be empty.
  EXPECT_TRUE(updater.at("pubkey").is_string());
  EXPECT_EQ(updater.at("windows"), (shell::Json{{"installMode", "passive"}}));
}

TEST(AppConfiguration, PackageVersionIsParsed) {
  const auto info = package_info();
  EXPECT_EQ(info.name, "Tarnwick");
  EXPECT_EQ(info.version.major, 1u);
  EXPECT_EQ(info.version.minor, 2u);
  EXPECT_EQ(info.version.patch, 55u);
  EXPECT_TRUE(info.version.pre.empty());
  EXPECT_TRUE(info.version.build.empty());
  EXPECT_TRUE(info.authors.empty());
  EXPECT_EQ(info.description, "Tarnwick 桌面端");
  EXPECT_EQ(info.package_name, "tarnwick-desktop");
}

// Serves no assets; the test below needs only the object's identity.
class NoAssets final : public shell::AssetProvider {
 public:
  void setup(shell::App&) override {}
  std::optional<shell::Bytes> get(std::string_view) const override { return std::nullopt; }
  std::vector<shell::AssetEntry> list() const override { return {}; }
  std::vector<std::string> digests(std::string_view) const override { return {}; }
};

TEST(GeneratedContext, AssemblesEveryPart) {
  auto assets = std::make_unique<NoAssets>();
  // Taken before the move, to show that the context ends up owning this same object.
  const shell::AssetProvider* provider = assets.get();
  const auto context = context_thread_body(std::move(assets));
  EXPECT_EQ(context.assets.get(), provider);
  EXPECT_EQ(context.config.identifier, "com.morvelan.tarnwick");
  EXPECT_EQ(context.package.version.patch, 55u);
  ASSERT_TRUE(context.default_icon.has_value());
  EXPECT_FALSE(context.default_icon->png.empty());
  // Sixteen manifests from the tables plus the gathering "core".
  EXPECT_EQ(context.permissions.size(), 17u);
  // The default sets name 121 permissions, but the dialog's "ask" and "message" both lead to
  // `message`, which leaves 120 distinct commands.
  EXPECT_EQ(context.acl.allowed.size(), 120u);
  EXPECT_FALSE(context.acl.has_app_manifest);
}

}  // namespace
}  // namespace tarnwick
