// UTF-8 checks for text that arrives from outside (request lines, paths).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code
// points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace tarnwick
