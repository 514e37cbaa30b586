// The shape of the generated built-in asset table (see tools/embed_assets.cc).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick {

struct BuiltinAssetEntry {
  std::string_view key;    // "/" + the file's path in the distribution folder
  std::size_t offset;      // into the blob
  std::size_t size;        // compressed bytes
  std::size_t plain_size;  // bytes after decompression
};

struct BuiltinAssetData {
  const unsigned char* blob;
  std::span<const BuiltinAssetEntry> entries;  // sorted by path
  std::span<const std::string_view> script_digests;  // one per ".js" file, in entry order
};

// The front-end's files, generated at build time. Constant-initialised.
extern const BuiltinAssetData kBuiltinAssetData;

}  // namespace tarnwick
