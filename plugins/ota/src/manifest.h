// The signed update manifest that the update host publishes per program
// version, and its JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ota/resource_version.h"
#include "shell/context.h"
#include "shell/json.h"
#include "shell/result.h"

namespace ota {

struct Archive {
  std::string url;
  std::string sha256;  // lower case once validated
  std::uint64_t size = 0;
};

struct Manifest {
  std::optional<shell::SemVer> runtime_version;
  ResourceVersion version;
  shell::SemVer min_shell_version;  // 0.0.0 when the manifest gives none
  std::uint32_t native_api_version = 0;
  std::optional<std::string> created_at;
  std::optional<std::string> notes;
  Archive archive;
};

// Reads a manifest document (no semantic checks beyond the types). Fails
// with the reader's description: "duplicate field `version`", "missing field
// `archive`", a syntax error, a version text that does not parse.
shell::Result<Manifest> read_manifest_json(std::string_view bytes);

// The seven keys in declaration order, absent values as null.
shell::OrderedJson write_manifest_json(const Manifest& manifest);

}  // namespace ota
