// UTF-8 checks for text that crosses into JSON or reaches the user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it starts with an ill-formed one (overlong, surrogate, above U+10FFFF,
// truncated). `text` must not be empty.
std::size_t utf8_sequence_length(std::string_view text);

// The byte offset of the first ill-formed sequence, or none.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text); }

// `text` with each ill-formed sequence (its longest prefix that could have
// begun a character) replaced by one U+FFFD, as Unicode recommends.
std::string lossy_utf8(std::string_view text);

}  // namespace shell
