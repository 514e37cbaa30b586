// Small text helpers for keys, signatures and archive paths.
#pragma once

#include <string>
#include <string_view>

namespace ota {

// A copy without any character that Unicode classes as white space (ASCII
// blanks, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Bytes that are not UTF-8 are kept.
std::string strip_whitespace(std::string_view text);

// `text` without leading and trailing Unicode white space.
std::string_view trim_whitespace(std::string_view text);

// 64 lower-case hexadecimal digits, two per byte.
std::string hex_digest(const unsigned char (&digest)[32]);

}  // namespace ota
