// The version of a front-end bundle: a plain semantic version base plus a
// resource revision, e.g. "1.2.55+3".
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/result.h"

namespace ota {

struct ResourceVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::uint32_t revision = 0;

  // Lexicographic on (major, minor, patch, revision).
  auto operator<=>(const ResourceVersion&) const = default;
};

// Accepts "1.2.3", "1.2.3+N", "1.2.3+rN" and "1.2.3+res.N" (N an unsigned
// 32-bit decimal). Fails with a "版本错误: " error.
shell::Result<ResourceVersion> parse_resource_version(std::string_view text);

// "1.2.3" when the revision is 0, else "1.2.3+7".
std::string display_resource_version(const ResourceVersion& version);

// Negative, zero or positive.
int compare_resource_versions(const ResourceVersion& a, const ResourceVersion& b);
bool resource_version_gt(const ResourceVersion& a, const ResourceVersion& b);

// The version that stands for the built-in front-end: the program version's
// major, minor and patch with revision 0.
ResourceVersion embedded_version(const shell::SemVer& program_version);

}  // namespace ota
