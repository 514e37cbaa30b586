/*
 * Appends JSON text to one growing heap buffer. A writer reserves its worst-case size through
 * `room`, fills that space without further bounds checks, then moves the length to what was really
 * written. Separators and brackets between values come from the caller through `raw`. Strings are
 * scanned eight bytes at a time so that plain runs are copied whole.
 */
#include "json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "shell/utf8.h"

namespace tarnwick {

namespace {

// Whether any of the eight bytes needs more than a plain copy: a control
// character, a quote, a backslash or a byte of a multi-byte sequence.
bool has_special_byte(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  // The high bit survives where a byte is below 0x20. A borrow into the next byte can mark it
  // wrongly, but only a special byte borrows, so the yes-or-no answer stays exact.
  const std::uint64_t below_space = (v - kOnes * 0x20) & ~v & kHighs;
  return ((v & kHighs) | below_space | has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\'))) != 0;
}

bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

char* write_escape(char* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  switch (c) {
    case '"': *out++ = '"'; break;
    case '\\': *out++ = '\\'; break;
    case '\b': *out++ = 'b'; break;
    case '\f': *out++ = 'f'; break;
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    default:
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
  }
  return out;
}

struct ByteText {
  char digits[4];
  std::uint8_t length;
};

// Each entry holds the decimal digits and a trailing comma, so 7 is "7," with length 2 and 255 is
// "255," with length 4.
constexpr std::array<ByteText, 256> kByteTexts = [] {
  std::array<ByteText, 256> texts{};
  for (int i = 0; i < 256; ++i) {
    ByteText& t = texts[static_cast<std::size_t>(i)];
    int n = 0;
    if (i >= 100) t.digits[n++] = static_cast<char>('0' + i / 100);
    if (i >= 10) t.digits[n++] = static_cast<char>('0' + i / 10 % 10);
    t.digits[n++] = static_cast<char>('0' + i % 10);
    t.digits[n++] = ',';
    t.length = static_cast<std::uint8_t>(n);
  }
  return texts;
}();

}  // namespace

char* JsonTextWriter::grow(std::size_t size) {
  // Doubling keeps repeated appends cheap; `length_ + size` covers a single request larger than
  // that.
  const std::size_t capacity = std::max({capacity_ * 2, length_ + size, std::size_t{4096}});
  char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
  if (grown == nullptr) throw std::bad_alloc();
  // A successful realloc has already disposed of the old block, so ownership is dropped without
  // freeing it. On failure the old block stays owned.
  buffer_.release();
  buffer_.reset(grown);
  capacity_ = capacity;
  return grown + length_;
}

void JsonTextWriter::raw(std::string_view text) {
  char* out = room(text.size());
  std::memcpy(out, text.data(), text.size());
  length_ += text.size();
}

void JsonTextWriter::raw(char c) {
  *room(1) = c;
  ++length_;
}

void JsonTextWriter::integer(std::int64_t value) {
  // The longest value, -9223372036854775808, is exactly 20 characters.
  char* out = room(20);
  advance_to(std::to_chars(out, out + 20, value).ptr);
}

void JsonTextWriter::real(double value) {
  if (!std::isfinite(value)) {
    raw("null");
    return;
  }
  char* out = room(32);
  advance_to(std::to_chars(out, out + 32, value).ptr);
}

std::optional<std::size_t> JsonTextWriter::string(std::string_view text) {
  const std::size_t size = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Escaping grows a byte to at most six.
  char* out = room(size * 6 + 2);
  *out++ = '"';
  std::size_t i = 0;
  while (i < size) {
    const std::size_t run_start = i;
    for (std::uint64_t word; i + 8 <= size; i += 8) {
      std::memcpy(&word, in + i, 8);
      // Only says that the word holds a special byte; the bytewise loop below finds which, and
      // also handles a tail shorter than eight bytes.
      if (has_special_byte(word)) break;
    }
    while (i < size && is_plain(in[i])) ++i;
    std::memcpy(out, in + run_start, i - run_start);
    out += i - run_start;
    if (i == size) break;
    if (in[i] >= 0x80) {
      const std::size_t length = shell::utf8_sequence_length(text.substr(i));
      if (length == 0) {
        // Keeps the opening quote and the text before offset `i`, with no closing quote.
        advance_to(out);
        return i;
      }
      std::memcpy(out, in + i, length);
      out += length;
      i += length;
    } else {
      out = write_escape(out, in[i]);
      ++i;
    }
  }
  *out++ = '"';
  advance_to(out);
  return std::nullopt;
}

void JsonTextWriter::bytes(const std::uint8_t* bytes, std::size_t size) {
  char* out = room(size * 4 + 2);
  *out++ = '[';
  for (std::size_t i = 0; i < size; ++i) {
    const ByteText& t = kByteTexts[bytes[i]];
    // Copies four bytes whatever the length; the next entry or the bracket overwrites the surplus.
    std::memcpy(out, t.digits, 4);
    out += t.length;
  }
  if (size > 0) --out;  // the last separator
  *out++ = ']';
  advance_to(out);
}

std::string JsonTextWriter::take() && { return std::string(text()); }

}  // namespace tarnwick
