// Strict JSON reading for files and documents from outside: one value, no
// duplicate keys, and typed field access with the reader's own descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"
#include "shell/result.h"

namespace ota {

// Parses exactly one JSON value (only whitespace may follow). A key given
// twice in any object fails with "duplicate field `key`"; the error message
// is the reader's description without any library prefix.
shell::Result<shell::Json> parse_strict_json(std::string_view text);

// Typed access to one field of an object; errors name the field. `nullable`
// lets null stand for an absent value.
shell::Result<std::optional<std::uint64_t>> read_u64_field(const shell::Json& object, const char* key);
shell::Result<std::optional<std::uint32_t>> read_u32_field(const shell::Json& object, const char* key);
shell::Result<std::optional<std::string>> read_string_field(const shell::Json& object, const char* key,
                                                            bool nullable);

// "missing field `key`".
shell::Error missing_field(const char* key);
// serde-style "invalid type: string \"x\", expected u64".
shell::Error invalid_type(const shell::Json& value, std::string_view expected);

}  // namespace ota
