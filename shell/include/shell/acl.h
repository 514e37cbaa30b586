// Which plug-in commands a page may call: the resolved allow-list and scopes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"
#include "shell/result.h"

namespace shell {

enum class ExecutionContext {
  kLocal,   // pages of the application's own local origin
  kRemote,  // remote URLs matching `remote_urls`
};

struct Grant {
  ExecutionContext context = ExecutionContext::kLocal;
  std::vector<std::string> remote_urls;  // glob patterns, kRemote only
  std::vector<std::string> windows;      // glob patterns on window labels
  std::vector<std::string> webviews;     // glob patterns; empty: any web view
  std::optional<int> scope_id;
};

struct Scope {
  Json allow = Json::array();
  Json deny = Json::array();
};

struct ResolvedAcl {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<int, Scope> scopes;
  bool has_app_manifest = false;
};

struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string url;  // the calling page's URL
  bool is_local = false;
};

// "Command {} not allowed by ACL".
Error not_allowed(std::string_view command);

// Admits a "plugin:" command: succeeds with the scope of the matching grant
// (none when it has no scope id) or fails with `not_allowed`.
Result<std::optional<Scope>> admit_plugin_command(const ResolvedAcl& acl, std::string_view command,
                                                  const CallOrigin& origin);

// Matches `text` against a glob pattern where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
