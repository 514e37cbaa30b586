/*
 * Converts between raw bytes and padded standard base64 text through libsodium, each direction
 * sizing its buffer first and trimming it afterwards.
 */
#include "shell/base64.h"

#include <sodium.h>

namespace shell {

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // With no ignore set and no end pointer, whitespace or trailing characters fail the whole
  // decode; empty text yields an empty string, not nullopt.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  // "TWE=" gets a 6-byte buffer but decodes to 2 bytes.
  out.resize(length);
  return out;
}

}  // namespace shell
