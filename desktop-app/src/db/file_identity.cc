/*
 * Compares files by identity on disk when both exist, otherwise by absolute name, with links
 * resolved as far as the path exists.
 */
#include "file_identity.h"

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

fs::path resolved_name(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

bool is_same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec_a;
  std::error_code ec_b;
  if (fs::exists(a, ec_a) && fs::exists(b, ec_b)) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    // An error here falls through to comparing names instead of counting as a difference.
    if (!ec) return same;
  }
  return resolved_name(a) == resolved_name(b);
}

}  // namespace tarnwick
