// The text form of the shell's `SemVer` record.
#pragma once

#include <string>

#include "shell/context.h"

namespace shell {

// "major.minor.patch[-pre][+build]". Any thread.
std::string semver_text(const SemVer& version);

}  // namespace shell
