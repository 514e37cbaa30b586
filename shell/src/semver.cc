#include "shell/semver.h"

#include <fmt/format.h>

namespace shell {

std::string semver_text(const SemVer& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace shell
