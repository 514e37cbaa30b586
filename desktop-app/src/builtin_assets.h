// BuiltinAssets: the front-end files compiled into the program.
#pragma once

#include <shell/assets.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builtin_assets_data.h"

namespace tarnwick {

// The asset provider over the embedded table: `get` decompresses the file's
// brotli stream into a new buffer on every call (nothing is cached); a key
// that is not in the table, or a stream that does not decode to the recorded
// size, gives none. Read-only after construction; any thread may call every
// method at once. `data` must outlive the provider (the built-in table lives
// for the whole process).
class BuiltinAssets final : public shell::AssetProvider {
 public:
  explicit BuiltinAssets(const BuiltinAssetData& data = kBuiltinAssetData);

  void setup(shell::App& app) override;
  std::optional<shell::Bytes> get(std::string_view key) const override;
  // Every (key, compressed bytes) pair in table order.
  std::vector<shell::AssetEntry> list() const override;
  // The script digests; no page has digests of inline scripts.
  std::vector<std::string> digests(std::string_view key) const override;

 private:
  const BuiltinAssetData& data_;
  std::unordered_map<std::string_view, const BuiltinAssetEntry*> by_key_;
};

}  // namespace tarnwick
