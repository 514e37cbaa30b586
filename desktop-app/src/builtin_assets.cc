#include "builtin_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

// Decodes one whole brotli stream into a buffer of the recorded plain size.
// A broken or truncated stream, bytes after its end, or a result of another
// size than recorded gives nothing; a stream that would decode to more is
// stopped as soon as it passes the recorded size.
std::optional<shell::Bytes> decompress(const unsigned char* data, std::size_t size, std::size_t plain_size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // A little room past the end, so a stream longer than recorded shows as
  // one that still wants output rather than as a complete one.
  shell::Bytes out(plain_size + 16);
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  std::size_t available_out = out.size();
  uint8_t* next_out = out.data();
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  const std::size_t written = out.size() - available_out;
  // Anything else is an error, more output than recorded, or input that ends
  // inside the stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || written != plain_size) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace

BuiltinAssets::BuiltinAssets(const BuiltinAssetData& data) : data_(data) {
  by_key_.reserve(data_.entries.size());
  for (const auto& entry : data_.entries) by_key_.emplace(entry.key, &entry);
}

void BuiltinAssets::setup(shell::App&) {}

std::optional<shell::Bytes> BuiltinAssets::get(std::string_view key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  const BuiltinAssetEntry& entry = *it->second;
  return decompress(data_.blob + entry.offset, entry.size, entry.plain_size);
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
