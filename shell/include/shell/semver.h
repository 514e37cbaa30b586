// Semantic Versioning 2.0.0 over the shell's `SemVer` record: its text
// form, parsing and precedence. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/result.h"

namespace shell {

// "major.minor.patch[-pre][+build]".
std::string semver_text(const SemVer& version);

// Parses a whole text such as "1.2.3", "1.2.3-beta.1" or "1.2.3+build.5".
// Fails with an `kInvalidArgument` error whose message describes the fault
// (in the parser's own words, used to fill the callers' texts).
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative, zero or positive. Build metadata does not count.
int compare_semver_precedence(const SemVer& a, const SemVer& b);

// Equality over every part, build metadata included.
bool semver_equal(const SemVer& a, const SemVer& b);

}  // namespace shell
