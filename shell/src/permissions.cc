/*
 * Turns capabilities, which list permission identifiers, into tables of allowed and denied plugin
 * commands. Each listed entry gets its own resolver, which follows sets down to single permissions
 * and adds a grant per command. The resolvers write into one shared result and draw scope ids from
 * one shared counter, so ids stay unique across capabilities. The first identifier that fails to
 * resolve ends the whole resolution with its error.
 */
#include "shell/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace shell {

namespace {

constexpr std::string_view kCorePrefix = "core:";

// Lives for one entry of one capability. Its references point at locals of `resolve_capabilities`
// and at that function's arguments, so it must not outlive the loop step that made it.
struct Resolver {
  const PermissionCatalogue& catalogue;
  const Capability& capability;
  const std::optional<Scope>& scope;
  ResolvedAcl& acl;
  int& next_scope_id;
  std::set<std::string> visiting;  // guards against sets that name each other

  Error unknown(std::string_view identifier) const {
    return make_error(ErrorCode::kNotFound, fmt::format("permission {} not found", identifier));
  }

  Grant grant_for_command() {
    Grant grant;
    grant.context = capability.context;
    grant.remote_urls = capability.remote_urls;
    grant.windows = capability.windows;
    grant.webviews = capability.webviews;
    return grant;
  }

  static bool same_grant(const Grant& a, const Grant& b) {
    return a.context == b.context && a.remote_urls == b.remote_urls && a.windows == b.windows &&
           a.webviews == b.webviews;
  }

  // `scoped` may be true only when `scope` holds a value, as it is dereferenced below.
  void add(std::map<std::string, std::vector<Grant>, std::less<>>& table, const std::string& command,
           bool scoped) {
    auto& grants = table[command];
    Grant grant = grant_for_command();
    for (const auto& existing : grants) {
      // Returns before a scope id is drawn, so a command reached twice uses up no number: if two
      // permissions of a set allow "get" and a third allows "post", the ids are 1 and 2.
      if (same_grant(existing, grant)) return;
    }
    if (scoped) {
      grant.scope_id = next_scope_id++;
      acl.scopes[*grant.scope_id] = *scope;
    }
    grants.push_back(std::move(grant));
  }

  void apply(const std::string& manifest, const Permission& permission) {
    const std::string plugin = plugin_of_manifest(manifest);
    for (const auto& command : permission.allow) {
      add(acl.allowed, fmt::format("plugin:{}|{}", plugin, command), scope.has_value());
    }
    // Denials are entered without a scope, even when the entry has one.
    for (const auto& command : permission.deny) {
      add(acl.denied, fmt::format("plugin:{}|{}", plugin, command), false);
    }
  }

  // `identifier` is "<manifest>:<name>"; the manifest part may itself hold a
  // colon ("core:app:default").
  Result<void> resolve(const std::string& identifier) {
    const size_t colon = identifier.rfind(':');
    if (colon == std::string::npos) return unknown(identifier);
    const std::string manifest_name = identifier.substr(0, colon);
    const std::string name = identifier.substr(colon + 1);
    auto manifest = catalogue.find(manifest_name);
    if (manifest == catalogue.end()) return unknown(identifier);

    const PermissionSet* set = nullptr;
    // A catalogue entry without a default set falls through to the single permissions, where
    // "default" is looked up like any other name. A set wins over a permission of the same name.
    if (name == "default") {
      if (manifest->second.default_set) set = &*manifest->second.default_set;
    } else if (auto it = manifest->second.sets.find(name); it != manifest->second.sets.end()) {
      set = &it->second;
    }
    if (set) {
      if (!visiting.insert(identifier).second) {
        return make_error(ErrorCode::kInvalidArgument,
                          fmt::format("permission set {} includes itself", identifier));
      }
      // A member without a colon belongs to the same manifest: "allow-get" inside "net" becomes
      // "net:allow-get", while "core:app:default" is taken as it stands.
      for (const auto& member : set->permissions) {
        const std::string qualified =
            member.find(':') == std::string::npos ? manifest_name + ":" + member : member;
        if (auto done = resolve(qualified); !done) return done;
      }
      // Only the chain of sets being expanded counts as a cycle, so two sibling sets may both
      // include a third.
      visiting.erase(identifier);
      return {};
    }
    auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) return unknown(identifier);
    apply(manifest_name, permission->second);
    return {};
  }
};

}  // namespace

std::string plugin_of_manifest(const std::string& manifest) {
  // The prefix includes its colon: "core:app" gives "app", but plain "core" stays "core".
  if (manifest.starts_with(kCorePrefix)) return manifest.substr(kCorePrefix.size());
  return manifest;
}

Result<ResolvedAcl> resolve_capabilities(const PermissionCatalogue& catalogue,
                                         const std::vector<Capability>& capabilities) {
  ResolvedAcl acl;
  int next_scope_id = 1;
  for (const auto& capability : capabilities) {
    for (const auto& entry : capability.permissions) {
      Resolver resolver{catalogue, capability, entry.scope, acl, next_scope_id, {}};
      if (auto done = resolver.resolve(entry.identifier); !done) return done.error();
    }
  }
  return acl;
}

}  // namespace shell
