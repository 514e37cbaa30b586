/*
 * Turns front-end files into what the program embeds: compressed bytes, script digests and lookup
 * keys.
 */
#include "asset_packing.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <stdexcept>

namespace tarnwick {

std::string brotli_compress(std::string_view plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the bytes written, hence the resize
  // below.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_digest(std::string_view script) {
  // A repeated call returns 1, not an error, so each digest may initialise the library again.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string normalised;
  normalised.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    // Drops a CR only before LF: "a\r\nb" hashes as "a\nb", while a lone CR stays.
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    normalised.push_back(script[i]);
  }
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size());
  // The length macro counts the closing NUL, which the std::string conversion below relies on.
  char encoded[sodium_base64_ENCODED_LEN(sizeof hash, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

std::string asset_key(const std::filesystem::path& dist, const std::filesystem::path& file) {
  return "/" + std::filesystem::relative(file, dist).generic_string();
}

}  // namespace tarnwick
