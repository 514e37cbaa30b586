/*
 * Answers a page's request for a bundled file. The path is decoded, normalised to a key and tried
 * against the provider as up to four candidates, ending with the entry page, so a request fails
 * only when that page is missing too. The body found is typed while still whole, then cut if a
 * Range header asks for one part, and measured last. That order matters: the type must not depend
 * on the part sent, and Content-Length must match it.
 */
#include "shell/asset_protocol.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content_type.h"

namespace shell {

namespace {

// Gives 0 to 15, or -1 for anything that is not a hex digit, which percent_decode takes as a sign
// to keep the "%" as text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape ("%zz", a lone "%") is kept as it stands rather than
// failing the request: the look-up then simply misses and falls back.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: in "a%2E" the "%" is at 1 and 1 + 2 is the last index, so it
    // decodes; in "a%2" it is kept.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the "%". Decoded output is not scanned
        // again, so "%252E" becomes "%2E" and stays so.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Segments split on "/" and "\", empty ones dropped, joined behind one "/".
std::string to_key(std::string_view path) {
  std::string key;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      key.push_back('/');
      key.append(path.substr(start, end - start));
    }
    // At the end of the path this moves start to size + 1, which ends the loop. Traced: "a//b\c"
    // gives the segments a, an empty one that is dropped, b and c, hence "/a/b/c".
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

// kWhole leaves the response as it is, kPart becomes status 206 and kUnsatisfiable becomes 416.
enum class RangeKind { kWhole, kPart, kUnsatisfiable };

struct RangeAnswer {
  RangeKind kind = RangeKind::kWhole;
  ByteRange range{};
};

// The whole text must be digits: "12x", "+5" and a number too large for 64 bits all fail, and the
// caller then ignores the header.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One "bytes=" range. A header that does not parse, or that asks for several
// ranges, is ignored and the whole file is answered, as HTTP allows.
RangeAnswer resolve_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  std::string_view spec = trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (first_text.empty()) {
    // Suffix form "-N": the last N bytes.
    std::uint64_t suffix = 0;
    if (!parse_number(last_text, suffix)) return {};
    if (suffix == 0 || size == 0) return {RangeKind::kUnsatisfiable, {}};
    // With size 10, "-3" starts at 10 - 3 = 7. A suffix longer than the file starts at 0, since
    // the unsigned subtraction would wrap.
    first = suffix >= size ? 0 : size - suffix;
    return {RangeKind::kPart, {first, size - 1}};
  }
  if (!parse_number(first_text, first)) return {};
  if (last_text.empty()) {
    // The zero check keeps size - 1 from wrapping on an empty file; the test of first below then
    // makes that range unsatisfiable.
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_number(last_text, last)) return {};
    // Compared before last is clamped, so that only a range written backwards is ignored. For size
    // 10, "12-15" passes here, is clamped to last 9, and is then answered as unsatisfiable because
    // 12 >= 10.
    if (last < first) return {};
    last = std::min(last, size == 0 ? 0 : size - 1);
  }
  if (first >= size) return {RangeKind::kUnsatisfiable, {}};
  return {RangeKind::kPart, {first, last}};
}

// Needs the complete body, since its length is the total named in Content-Range. For an
// unsatisfiable range only that total is sent, with an empty body.
void cut_to_range(AssetResponse& response, std::string_view header) {
  const std::uint64_t size = response.body.size();
  const RangeAnswer answer = resolve_range(header, size);
  switch (answer.kind) {
    case RangeKind::kWhole:
      return;
    case RangeKind::kUnsatisfiable:
      response.status = 416;
      response.body.clear();
      response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      return;
    case RangeKind::kPart: {
      response.status = 206;
      // The range is inclusive but the end iterator is not, hence the + 1: bytes 7-9 copy three
      // bytes.
      Bytes part(response.body.begin() + static_cast<std::ptrdiff_t>(answer.range.first),
                 response.body.begin() + static_cast<std::ptrdiff_t>(answer.range.last + 1));
      response.body = std::move(part);
      response.headers.emplace_back(
          "Content-Range", fmt::format("bytes {}-{}/{}", answer.range.first, answer.range.last, size));
      return;
    }
  }
}

// Fallbacks are routine (every bare-origin request takes one), so they are
// written only when the environment asks for debug logging.
bool debug_logging() {
  // Read once, on the first call; a later change of the variable has no effect.
  static const bool enabled = [] {
    const char* level = std::getenv("SHELL_LOG");
    return level != nullptr && std::strcmp(level, "debug") == 0;
  }();
  return enabled;
}

// failed_candidate is the index into serve_asset's candidates, and the text names the one tried
// next, so the cases must keep the order of that array.
void log_asset_fallback(std::string_view path, size_t failed_candidate) {
  if (!debug_logging()) return;
  std::string line;
  switch (failed_candidate) {
    case 0:
      line = fmt::format("Asset `{}` not found; fallback to {}.html", path, path);
      break;
    case 1:
      line = fmt::format("Asset `{}` not found; fallback to {}/index.html", path, path);
      break;
    default:
      line = fmt::format("Asset `{}` not found; fallback to index.html", path);
      break;
  }
  std::fprintf(stderr, "[shell] %s\n", line.c_str());
}

}  // namespace

Result<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view path,
                                  std::optional<std::string_view> range) {
  // Strip one trailing "/" before decoding, so "%2F" at the end stays a name.
  std::string_view raw = path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string decoded = percent_decode(raw);
  if (decoded.empty()) {
    decoded = "index.html";
  } else {
    // Drops the leading "/", so paths are expected to start with one; without it the first
    // character of the name would be lost.
    decoded.erase(0, 1);
  }

  const std::string key = to_key(decoded);
  // For "/docs" these are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The order
  // is the precedence: an exact file wins over a page of the same name.
  const std::array<std::string, 4> candidates = {
      key,
      to_key(decoded + ".html"),
      to_key(decoded + "/index.html"),
      "/index.html",
  };
  AssetResponse response;
  std::optional<Bytes> found;
  for (size_t i = 0; i < candidates.size() && !found; ++i) {
    found = assets.get(candidates[i]);
    if (found) {
      response.served_key = candidates[i];
    } else if (i + 1 < candidates.size()) {
      log_asset_fallback(decoded, i);
    }
  }
  if (!found) {
    return make_error(ErrorCode::kNotFound,
                      fmt::format("asset `{}` not found and the entry page is missing", decoded));
  }

  response.body = std::move(*found);
  // Typed before the cut, so a part from the middle of a file gets the same type as the whole
  // file.
  response.content_type = content_type_of(response.body, decoded, response.served_key);
  response.headers.emplace_back("Content-Type", response.content_type);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  if (range) cut_to_range(response, *range);
  response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
  return response;
}

}  // namespace shell
