// The shape of the generated built-in asset table (see tools/embed_assets.cc).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {

struct BuiltinAssetEntry {
  std::string_view key;
  std::size_t offset;  // into the blob
  std::size_t size;    // compressed bytes
};

struct BuiltinAssetData {
  const unsigned char* blob;
  std::vector<BuiltinAssetEntry> entries;
  std::vector<std::string_view> script_digests;
};

extern const BuiltinAssetData kBuiltinAssetData;

}  // namespace tarnwick
