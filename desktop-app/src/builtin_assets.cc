#include "builtin_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace tarnwick {

namespace {

// Decodes one whole brotli stream, growing the buffer from the compressed
// size; a broken stream gives nothing.
std::optional<shell::Bytes> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  shell::Bytes out(std::max<std::size_t>(size, 64));
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    uint8_t* next_out = out.data() + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;
  }
}

}  // namespace

BuiltinAssets::BuiltinAssets(const BuiltinAssetData& data) : data_(data) {
  for (const auto& entry : data_.entries) by_key_.emplace(entry.key, &entry);
}

void BuiltinAssets::setup(shell::App&) {}

std::optional<shell::Bytes> BuiltinAssets::get(std::string_view key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  return decompress(data_.blob + it->second->offset, it->second->size);
}

std::vector<shell::AssetEntry> BuiltinAssets::list() const {
  std::vector<shell::AssetEntry> out;
  out.reserve(data_.entries.size());
  for (const auto& entry : data_.entries) {
    out.push_back({std::string(entry.key), {data_.blob + entry.offset, entry.size}});
  }
  return out;
}

std::vector<std::string> BuiltinAssets::digests(std::string_view) const {
  return {data_.script_digests.begin(), data_.script_digests.end()};
}

}  // namespace tarnwick
