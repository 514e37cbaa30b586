/*
 * Splits a path at both kinds of slash in a single pass and gives back its plain names, or nothing
 * as soon as one part is refused.
 */
#include "archive_path.h"

namespace ota {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace

std::optional<std::vector<std::string>> plain_components(std::string_view path, LeadingDot leading_dot) {
  if (path.empty() || is_separator(path[0])) return std::nullopt;
  std::vector<std::string> components;
  bool first = true;
  std::size_t start = 0;
  // `<=` allows one more round after a trailing separator, whose empty component is dropped: for
  // "a/" `start` goes 0, 2, 3 and the result is {"a"}.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component == "." && first && leading_dot == LeadingDot::kRefuse) return std::nullopt;
    if (component == ".." || (first && has_drive_prefix(component))) return std::nullopt;
    first = false;
    if (!component.empty() && component != ".") components.emplace_back(component);
  }
  if (components.empty()) return std::nullopt;
  return components;
}

}  // namespace ota
