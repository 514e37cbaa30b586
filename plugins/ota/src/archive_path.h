// Which relative paths inside a bundle (archive entries, request keys) are
// safe to join onto a folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ota {

enum class LeadingDot { kPassOver, kRefuse };

// The plain-name components of `path`, read the same way on every platform:
// "/" and "\" both separate components, and empty components and "." after
// the first vanish. None (unsafe) for a leading separator, a drive prefix
// such as "C:", a ".." anywhere, a leading "." when `leading_dot` refuses it,
// or a path with no plain name at all.
std::optional<std::vector<std::string>> plain_components(std::string_view path, LeadingDot leading_dot);

}  // namespace ota
