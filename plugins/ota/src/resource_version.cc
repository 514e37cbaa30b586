/*
 * Turns bundle version texts into a base of three numbers plus a revision, and back. Several
 * spellings of the revision lead to one value, so versions are compared as numbers and never as
 * text.
 */
#include "ota/resource_version.h"

#include <charconv>

#include <fmt/format.h>

#include "ota/ota_error.h"
#include "shell/semver.h"

namespace ota {

namespace {

// Accepts digits only. An empty text fails here, and 4294967296 passes the digit scan but fails in
// from_chars because it exceeds 32 bits.
bool parse_revision(std::string_view text, std::uint32_t& revision) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), revision);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

shell::Result<ResourceVersion> parse_resource_version(std::string_view text) {
  auto semver = shell::parse_semver(text);
  if (!semver) {
    return ota_error(OtaErrorKind::kVersionError,
                     fmt::format("无法解析资源版本 {}: {}", text, semver.error().message));
  }
  if (!semver->pre.empty()) {
    return ota_error(OtaErrorKind::kVersionError, "资源版本不支持预发布后缀；用 base+revision");
  }
  ResourceVersion version{semver->major, semver->minor, semver->patch, 0};
  if (semver->build.empty()) return version;
  std::string_view build = semver->build;
  // "res." must be tried before "r": otherwise "res.7" would lose only its "r" and leave "es.7",
  // which is refused.
  if (build.starts_with("res.")) {
    build.remove_prefix(4);
  } else if (build.starts_with("r")) {
    build.remove_prefix(1);
  }
  if (!parse_revision(build, version.revision)) {
    return ota_error(OtaErrorKind::kVersionError,
                     fmt::format("资源版本 {} 的构建元数据必须是数字或 res.N", text));
  }
  return version;
}

std::string display_resource_version(const ResourceVersion& version) {
  // Revision 0 is shown without a suffix, so "1.2.3+0" comes back as "1.2.3".
  if (version.revision == 0) return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  return fmt::format("{}.{}.{}+{}", version.major, version.minor, version.patch, version.revision);
}

int compare_resource_versions(const ResourceVersion& a, const ResourceVersion& b) {
  const auto order = a <=> b;
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool resource_version_gt(const ResourceVersion& a, const ResourceVersion& b) { return a > b; }

// With revision 0, the built-in version ranks below every bundle of the same base with revision 1
// or higher.
ResourceVersion embedded_version(const shell::SemVer& program_version) {
  return ResourceVersion{program_version.major, program_version.minor, program_version.patch, 0};
}

}  // namespace ota
