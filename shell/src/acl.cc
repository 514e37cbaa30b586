/*
 * Decides whether a page may call a plug-in command by looking the command up in two tables of
 * grants. The denied table is consulted before the allowed one, so one matching denial outweighs
 * every allowance. A grant applies when its kind of origin, its window patterns and any web view
 * patterns fit the caller. An admitted call gets back the scope its grant points to, if it has
 * one.
 */
#include "shell/acl.h"

#include <fmt/format.h>

namespace shell {

Error not_allowed(std::string_view command) {
  return make_error(ErrorCode::kPermissionDenied, fmt::format("Command {} not allowed by ACL", command));
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-tracking point per "*".
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the latest star take one more character and tries again: for "a*b" on "acb", "b"
      // fails at "c", so the star takes "c" and "b" then matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, text)) return true;
  }
  return false;
}

bool grant_matches(const Grant& grant, const CallOrigin& origin) {
  const bool context_ok = grant.context == ExecutionContext::kLocal
                              ? origin.is_local
                              : !origin.is_local && any_match(grant.remote_urls, origin.url);
  if (!context_ok) return false;
  // An empty window list matches no caller, while an empty web view list sets no limit.
  if (!any_match(grant.windows, origin.window_label)) return false;
  return grant.webviews.empty() || any_match(grant.webviews, origin.webview_label);
}

const Grant* matching_grant(const std::map<std::string, std::vector<Grant>, std::less<>>& table,
                            std::string_view command, const CallOrigin& origin) {
  auto it = table.find(command);
  if (it == table.end()) return nullptr;
  for (const auto& grant : it->second) {
    if (grant_matches(grant, origin)) return &grant;
  }
  return nullptr;
}

}  // namespace

Result<std::optional<Scope>> admit_plugin_command(const ResolvedAcl& acl, std::string_view command,
                                                  const CallOrigin& origin) {
  if (matching_grant(acl.denied, command, origin)) return not_allowed(command);
  const Grant* grant = matching_grant(acl.allowed, command, origin);
  if (!grant) return not_allowed(command);
  if (!grant->scope_id) return std::optional<Scope>();
  auto scope = acl.scopes.find(*grant->scope_id);
  // A scope id without an entry yields an empty scope, which callers can still tell apart from an
  // unscoped grant.
  if (scope == acl.scopes.end()) return std::optional<Scope>(Scope{});
  return std::optional<Scope>(scope->second);
}

}  // namespace shell
