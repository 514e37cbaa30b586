/*
 * Chooses a MIME type by trying the file's leading bytes against a signature table, then the
 * extensions of two names against a second table, and falls back to a generic type. Both tables
 * are constant and searched from the top, so the first match decides and no state is shared
 * between calls.
 */
#include "content_type.h"

#include <algorithm>
#include <cctype>

namespace shell {

namespace {

// `magic` must stand exactly `offset` bytes into the file. The table uses sv literals because they
// keep their full length: "\0asm"sv has four bytes, while a plain C string would end at the
// leading zero, and an empty magic matches any file.
struct Signature {
  size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Binary formats only: text files carry no reliable signature.
constexpr Signature kSignatures[] = {
    {0, "\0asm"sv, "application/wasm"},
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},
    {8, "WAVE"sv, "audio/wav"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/flac"},
    {0, "ID3"sv, "audio/mpeg"},
    {4, "ftyp"sv, "video/mp4"},
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
};

bool has_signature(std::span<const std::uint8_t> bytes, const Signature& signature) {
  // "WEBP" at offset 8 needs 12 bytes, for example. Passing this test also means that the four
  // bytes of "RIFF" can be read below.
  if (signature.offset + signature.magic.size() > bytes.size()) return false;
  // Offset 8 itself marks a RIFF format, so a new table row with that offset would also have to
  // begin with "RIFF".
  if (signature.offset == 8) {
    // RIFF containers: "RIFF" + size + form type.
    constexpr std::string_view kRiff = "RIFF";
    if (!std::equal(kRiff.begin(), kRiff.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
      return false;
    }
  }
  // The cast matters for magic bytes above 0x7F: where char is signed, '\x89' is -119 and would
  // not equal the file's 137.
  return std::equal(signature.magic.begin(), signature.magic.end(), bytes.begin() + signature.offset,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

struct Extension {
  std::string_view extension;
  std::string_view type;
};

// Keys are in lower case and without the dot, because the lookup lowers the requested extension
// and compares for equality.
constexpr Extension kExtensions[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

}  // namespace

std::string_view content_type_of_extension(std::string_view path) {
  // Only the last path component counts, so the dot in "/v1.2/app" is not taken for an extension.
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A name ending in a dot has no extension. The last dot decides: "app.min.js" gives "js", and
  // ".html" gives "html".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string extension(name.substr(dot + 1));
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kExtensions) {
    // The returned view points at a string literal, so it outlives `path` and the local copy.
    if (entry.extension == extension) return entry.type;
  }
  return {};
}

std::string content_type_of(std::span<const std::uint8_t> bytes, std::string_view requested_path,
                            std::string_view served_key) {
  // Content beats the name: PNG bytes requested as "logo.svg" are served as image/png.
  for (const auto& signature : kSignatures) {
    if (has_signature(bytes, signature)) return std::string(signature.type);
  }
  if (auto type = content_type_of_extension(requested_path); !type.empty()) return std::string(type);
  if (auto type = content_type_of_extension(served_key); !type.empty()) return std::string(type);
  return "application/octet-stream";
}

}  // namespace shell
