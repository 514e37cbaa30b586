// A request path of the local origin, decoded and looked up through the
// bundle overlay in front of the built-in files: whatever the path, the
// answer is a file of the bundle or of the built-in set, never one beyond.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "asset_overlay.h"
#include "shell/asset_protocol.h"
#include "testing/map_assets.h"

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kSecret = "outside the bundle";

// A bundle folder holding a file, a sub-folder and links that lead out.
const ota::OtaAssetProvider& overlay() {
  static const auto provider = [] {
    const fs::path root = fs::temp_directory_path() / "tarnwick-asset-path-fuzzer";
    const fs::path bundle = root / "bundle";
    fs::create_directories(bundle / "sub");
    std::ofstream(root / "secret") << kSecret;
    std::ofstream(bundle / "index.html") << "bundle index";
    std::ofstream(bundle / "sub" / "a.js") << "bundle a";
    std::error_code ignored;
    fs::create_symlink(root / "secret", bundle / "secret", ignored);
    fs::create_directory_symlink(root, bundle / "up", ignored);
    auto served = std::make_shared<ota::ServedRootCell>();
    served->set(bundle);
    auto built_in = std::make_unique<ota::testing::MapAssets>(
        std::map<std::string, std::string, std::less<>>{{"/index.html", "built-in index"}, {"/x.js", "built-in x"}});
    return std::make_unique<ota::OtaAssetProvider>(std::move(built_in), std::move(served));
  }();
  return *provider;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A line feed splits the path from a Range header.
  const auto feed = input.find('\n');
  const std::string_view path = input.substr(0, feed);
  std::optional<std::string_view> range;
  if (feed != std::string_view::npos) range = input.substr(feed + 1);
  auto response = shell::serve_asset(overlay(), path, range);
  if (!response) std::abort();  // the entry page is always there
  const std::string body(response->body.begin(), response->body.end());
  if (body.find(kSecret) != std::string::npos) std::abort();
  return 0;
}
