// How the front-end's files are packed into the program: shared by the
// build-time tool embed_assets and the tests of the built-in assets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

// The file's bytes as one brotli stream (RFC 7932, 22-bit window). Throws
// std::runtime_error when the encoder fails.
std::string brotli_compress(std::string_view plain);

// "'sha256-" + base64 of the SHA-256 of `script` with every CR LF turned
// into LF + "'": the script's content-security-policy digest.
std::string script_digest(std::string_view script);

// "/" + the path of `file` relative to `dist`, with "/" as separator.
std::string asset_key(const std::filesystem::path& dist, const std::filesystem::path& file);

}  // namespace tarnwick
