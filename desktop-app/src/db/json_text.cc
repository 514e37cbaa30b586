#include "json_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "shell/utf8.h"

namespace tarnwick {

void append_json_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

std::optional<std::size_t> append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = shell::utf8_sequence_length(text.substr(i));
      if (length == 0) return i;
      i += length;
    } else if (needs_escape(c)) {
      out.append(text.data() + run_start, i - run_start);
      append_escape(out, c);
      run_start = ++i;
    } else {
      ++i;
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
  return std::nullopt;
}

void append_json_bytes(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  static const auto kNumbers = [] {
    std::array<std::string, 256> numbers;
    for (int i = 0; i < 256; ++i) numbers[static_cast<std::size_t>(i)] = std::to_string(i);
    return numbers;
  }();
  out += '[';
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) out += ',';
    out += kNumbers[bytes[i]];
  }
  out += ']';
}

}  // namespace tarnwick
