// Writes JSON values straight to text: the query answer can hold hundreds of
// thousands of rows, too many to build as a JSON tree first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

void append_json_integer(std::string& out, std::int64_t value);

// The shortest text that reads back as `value`; null when it is not finite.
void append_json_real(std::string& out, double value);

// A quoted, escaped JSON string. Fails, returning the byte offset of the
// first ill-formed sequence, when `text` is not UTF-8; `out` then holds part
// of the string.
std::optional<std::size_t> append_json_string(std::string& out, std::string_view text);

// [b0,b1,...] with each byte as a number 0..255.
void append_json_bytes(std::string& out, const std::uint8_t* bytes, std::size_t size);

}  // namespace tarnwick
