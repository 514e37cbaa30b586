/*
 * Reads minisign keys and signature files and decides whether a manifest may be used.
 * `verify_manifest` brings the signature into its four-line form, parses the configured keys and
 * tries them on the raw manifest bytes; the JSON is parsed and its fields are checked after a key
 * has matched. `fault` describes what is wrong with a signature file, while `signature_invalid`
 * makes the error that callers of the key and manifest checks get. libsodium must have been
 * started with `sodium_init` before a signature is checked.
 */
#include "signature.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>
#include <sodium.h>

#include "ota/ota_error.h"
#include "shell/base64.h"
#include "shell/utf8.h"
#include "text.h"

namespace ota {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

shell::Error fault(std::string message) {
  return shell::Error{shell::ErrorCode::kInvalidArgument, std::move(message)};
}

shell::Error signature_invalid(std::string text) {
  return ota_error(OtaErrorKind::kSignatureInvalid, std::move(text));
}

// Lines end at "\n"; a "\r" before it is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // `<=` lets the empty piece after a final "\n" count as a line: "a\n" gives "a" and "", and
  // empty text gives one empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The decoded line holds "Ed", 8 bytes of key id and 32 bytes of key. The size is checked before
// the copies, which read up to byte 10 + 32 = 42.
std::optional<PublicKey> read_key_line(std::string_view line) {
  const auto bytes = shell::base64_decode(line);
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::optional<PublicKey> read_key_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  return read_key_line(trim_whitespace(lines[1]));
}

}  // namespace

// A newline left after trimming settles on the key-file form, with no second try as base64. A
// single line is tried as a bare key first, then as base64 of a whole key file.
shell::Result<PublicKey> parse_public_key(std::string_view text) {
  const std::string_view trimmed = trim_whitespace(text);
  if (trimmed.find('\n') != std::string_view::npos) {
    if (auto key = read_key_file(trimmed)) return *key;
    return signature_invalid("公钥格式不正确");
  }
  if (auto key = read_key_line(trimmed)) return *key;
  const auto decoded = shell::base64_decode(strip_whitespace(trimmed));
  if (!decoded) return signature_invalid("公钥格式不正确");
  if (!shell::is_valid_utf8(*decoded)) return signature_invalid("公钥 base64 解码后不是 UTF-8");
  if (auto key = read_key_file(trim_whitespace(*decoded))) return *key;
  return signature_invalid("公钥格式不正确");
}

shell::Result<SignatureFile> read_signature_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 4) return fault(fmt::format("expected 4 lines, found {}", lines.size()));
  if (!lines[0].starts_with(kUntrustedPrefix)) return fault("the first line is not an untrusted comment");
  const auto signature = shell::base64_decode(trim_whitespace(lines[1]));
  if (!signature) return fault("the signature line is not base64");
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the copies below rely on it.
  if (signature->size() != 74) {
    return fault(fmt::format("the signature has {} bytes, expected 74", signature->size()));
  }
  SignatureFile file;
  // "ED" and "Ed" differ in case alone. "Ed" is read without error here, and `signature_verifies`
  // refuses it.
  if (signature->compare(0, 2, "ED") == 0) {
    file.prehashed = true;
  } else if (signature->compare(0, 2, "Ed") != 0) {
    return fault("unknown signature algorithm");
  }
  std::memcpy(file.key_id.data(), signature->data() + 2, 8);
  std::memcpy(file.signature.data(), signature->data() + 10, 64);
  if (!lines[2].starts_with(kTrustedPrefix)) return fault("the third line is not a trusted comment");
  // Not trimmed, as the global signature covers these exact bytes; a space lost here would make it
  // fail.
  file.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = shell::base64_decode(trim_whitespace(lines[3]));
  if (!global) return fault("the global signature line is not base64");
  if (global->size() != 64) {
    return fault(fmt::format("the global signature has {} bytes, expected 64", global->size()));
  }
  std::memcpy(file.global_signature.data(), global->data(), 64);
  return file;
}

bool signature_verifies(const SignatureFile& signature, const PublicKey& key, std::string_view content) {
  if (!signature.prehashed || signature.key_id != key.key_id) return false;
  // The maximum is 64 bytes, the BLAKE2b-512 length. Asking for another length gives a different
  // digest, not a shorter cut of this one.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                     nullptr, 0);
  if (crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) != 0) {
    return false;
  }
  // The global signature covers the 64 raw signature bytes followed by the comment, so a 20-byte
  // comment makes an 84-byte message.
  std::string global_content(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_content += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(),
                                     reinterpret_cast<const unsigned char*>(global_content.data()),
                                     global_content.size(), key.key.data()) == 0;
}

shell::Result<Manifest> verify_manifest(std::string_view manifest_bytes, std::string_view signature_bytes,
                                        const std::vector<std::string>& trusted_keys) {
  if (trusted_keys.empty()) return signature_invalid("没有配置可信公钥");
  if (!shell::is_valid_utf8(signature_bytes)) return signature_invalid("签名文件不是 UTF-8");

  const std::string_view trimmed = trim_whitespace(signature_bytes);
  auto signature = read_signature_file(trimmed);
  // A failure of the plain form is not reported, since the text may be base64 of the file.
  // Whitespace inside is removed too, so wrapped base64 decodes. If the decoded text cannot be
  // read either, its fault is the one given.
  if (!signature) {
    const auto decoded = shell::base64_decode(strip_whitespace(trimmed));
    if (!decoded) return signature_invalid("无法解析 .sig: not standard base64 and not a signature file");
    if (!shell::is_valid_utf8(*decoded)) return signature_invalid("签名 base64 解码后不是 UTF-8");
    signature = read_signature_file(trim_whitespace(*decoded));
    if (!signature) return signature_invalid(fmt::format("无法解析 .sig: {}", signature.error().message));
  }

  // Every key is parsed before one is tried, so an unreadable key refuses the manifest even when
  // another would verify it.
  std::vector<PublicKey> keys;
  for (const std::string& text : trusted_keys) {
    auto key = parse_public_key(text);
    if (!key) return key.error();
    keys.push_back(*key);
  }
  const bool verified = std::any_of(keys.begin(), keys.end(), [&](const PublicKey& key) {
    return signature_verifies(*signature, key, manifest_bytes);
  });
  if (!verified) return signature_invalid("没有一把可信公钥能验证该清单");

  auto manifest = read_manifest_json(manifest_bytes);
  if (!manifest) {
    return ota_error(OtaErrorKind::kManifestInvalid, fmt::format("JSON 解析失败: {}", manifest.error().message));
  }
  const ResourceVersion& version = manifest->version;
  // A revision on a zero base is let through here; such a bundle never
  // matches a program version anyway.
  if (version == ResourceVersion{}) {
    return ota_error(OtaErrorKind::kManifestInvalid, "version 不能是 0.0.0");
  }
  std::string& sha256 = manifest->archive.sha256;
  const bool hex = sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                   });
  if (!hex) {
    return ota_error(OtaErrorKind::kManifestInvalid, fmt::format("archive.sha256 必须是 64 位十六进制: {}", sha256));
  }
  // Upper case is accepted but lower case is kept, because the store compares digests as plain
  // strings.
  std::transform(sha256.begin(), sha256.end(), sha256.begin(),
                 [](char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; });
  if (manifest->archive.size == 0) return ota_error(OtaErrorKind::kManifestInvalid, "archive.size 必须大于 0");
  const std::string& url = manifest->archive.url;
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return ota_error(OtaErrorKind::kManifestInvalid, fmt::format("archive.url 必须是 http(s) 地址: {}", url));
  }
  return manifest;
}

}  // namespace ota
