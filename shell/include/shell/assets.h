// The asset-provider interface behind the local origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class App;

using Bytes = std::vector<std::uint8_t>;

struct AssetEntry {
  std::string key;                      // "/" + path inside the bundle
  std::span<const std::uint8_t> bytes;  // as stored (compressed)
};

// Serves the files of the application's local origin. `get` is called from
// the main thread for every page request and may be called from any thread
// by other code; implementations must be safe to share once set up.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;

  // Called once on the main thread when the event loop is ready, after the
  // windows of the configuration exist.
  virtual void setup(App& app) = 0;

  // The plain bytes of `key`, or nothing when there is no such file (or it
  // cannot be decoded). The caller owns the returned buffer.
  virtual std::optional<Bytes> get(std::string_view key) const = 0;

  virtual std::vector<AssetEntry> list() const = 0;

  // Content-security-policy digests that apply to the page `key`.
  virtual std::vector<std::string> digests(std::string_view key) const = 0;
};

}  // namespace shell
