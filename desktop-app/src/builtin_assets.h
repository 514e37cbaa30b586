// BuiltinAssets: the front-end files compiled into the program.
#pragma once

#include <shell/assets.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builtin_assets_data.h"

namespace tarnwick {

// Read-only after construction; safe to share between threads.
class BuiltinAssets final : public shell::AssetProvider {
 public:
  explicit BuiltinAssets(const BuiltinAssetData& data = kBuiltinAssetData);

  void setup(shell::App& app) override;
  std::optional<shell::Bytes> get(std::string_view key) const override;
  std::vector<shell::AssetEntry> list() const override;
  std::vector<std::string> digests(std::string_view key) const override;

 private:
  const BuiltinAssetData& data_;
  std::unordered_map<std::string_view, const BuiltinAssetEntry*> by_key_;
};

}  // namespace tarnwick
