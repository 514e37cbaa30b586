// Standard base64 (RFC 4648 alphabet, "=" padding). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

std::string base64_encode(std::string_view bytes);

// None when `text` is not such base64 (a missing or wrong padding included).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace shell
