/*
 * Removes Unicode white space from UTF-8 text and writes 32-byte digests as hexadecimal. Stripping
 * and trimming share one strict decoder and step through the text sequence by sequence. A byte
 * that the decoder rejects counts as ordinary text, so malformed input is kept and never causes a
 * failure. Stripping builds a new string, while trimming returns a view that is valid only as long
 * as the caller's text.
 */
#include "text.h"

namespace ota {

namespace {

// Length of the UTF-8 sequence at `at`, 0 when it is malformed; sets `code`.
std::size_t decode_one(std::string_view text, std::size_t at, char32_t& code) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and pass
  // the ASCII test.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // `min` is the smallest code point that needs this length. For C2 A0 the lead gives 2, and the
    // next byte makes (2 << 6) | 0x20 = 0xA0.
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 A0 would decode to
  // 0x20, below the minimum 0x80, so it does not pass for a space.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_white_space(char32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
         code == 0x205F || code == 0x3000;
}

}  // namespace

std::string strip_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t code;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = decode_one(text, at, code);
    if (length == 0) {
      out.push_back(text[at++]);
      continue;
    }
    if (!is_white_space(code)) out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  char32_t code;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t length = decode_one(text, start, code);
    if (length == 0 || !is_white_space(code)) break;
    start += length;
  }
  std::size_t end = start;
  // Scans forwards, since sequences are decoded from their lead byte, and `end` marks the place
  // after the last character that is not white space. For "a b  " it moves to 1, then 3, and stays
  // there. Text that is all white space skips the loop and gives an empty view.
  for (std::size_t at = start; at < text.size();) {
    std::size_t length = decode_one(text, at, code);
    // A failed decode may leave a partial value in `code`; 0 is not white space, so the byte is
    // kept.
    if (length == 0) length = 1, code = 0;
    at += length;
    if (!is_white_space(code)) end = at;
  }
  return text.substr(start, end - start);
}

std::string hex_digest(const unsigned char (&digest)[32]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned char byte : digest) {
    // The high half comes first, so 0xAF becomes "af".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace ota
