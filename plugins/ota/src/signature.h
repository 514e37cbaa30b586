// minisign keys and signatures, and the signed-manifest check.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manifest.h"
#include "shell/result.h"

namespace ota {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the content
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A trusted key given as a bare key line, a whole key file, or the base64
// of a key file. Fails with a "清单签名无效: " error.
shell::Result<PublicKey> parse_public_key(std::string_view text);

// Reads the four lines of a signature file. Fails with a description of the
// fault (kInvalidArgument).
shell::Result<SignatureFile> read_signature_file(std::string_view text);

// Whether `signature` is a valid pre-hashed signature of `content` by `key`,
// including the global signature over the trusted comment.
bool signature_verifies(const SignatureFile& signature, const PublicKey& key, std::string_view content);

// Checks the signature of the manifest bytes against the trusted keys (in
// order), then reads and validates the manifest. `sha256` of the result is
// lower case. Fails with a "清单签名无效: " or "清单无效: " error.
shell::Result<Manifest> verify_manifest(std::string_view manifest_bytes, std::string_view signature_bytes,
                                        const std::vector<std::string>& trusted_keys);

}  // namespace ota
