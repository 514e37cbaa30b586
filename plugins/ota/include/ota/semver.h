// Semantic Versioning 2.0.0 texts over the shell's `SemVer` record (its text
// form is shell::semver_text, in shell/semver.h).
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/result.h"

namespace ota {

// Parses a whole text such as "1.2.3", "1.2.3-beta.1" or "1.2.3+build.5".
// Fails with an `kInvalidArgument` error whose message describes the fault
// (in the parser's own words, used to fill the callers' texts).
shell::Result<shell::SemVer> parse_semver(std::string_view text);

// Precedence: negative, zero or positive. Build metadata does not count.
int compare_semver_precedence(const shell::SemVer& a, const shell::SemVer& b);

// Equality over every part, build metadata included.
bool semver_equal(const shell::SemVer& a, const shell::SemVer& b);

}  // namespace ota
