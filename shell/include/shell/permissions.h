// Permission data of the shell and its plug-ins, and how a capability that
// names some of it resolves into the allow-list the command channel consults.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/acl.h"
#include "shell/result.h"

namespace shell {

// Allows and/or denies commands of its manifest's plug-in. Command names are
// the part after "|" ("version" for "plugin:app|version").
struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Names permissions of its own manifest ("allow-version") or sets and
// permissions of other manifests, fully qualified ("core:app:default").
struct PermissionSet {
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::map<std::string, Permission, std::less<>> permissions;  // by identifier
};

// Manifests keyed by plug-in name. Names beginning "core:" are the shell's own
// plug-ins, whose commands are "plugin:<name without core:>|<command>".
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// One entry of a capability: "<manifest>:<permission or set>" (the set
// "default" included), with the scope its commands receive, if any.
struct CapabilityPermission {
  std::string identifier;
  std::optional<Scope> scope;
};

// Who may use the permissions: windows and web views by label pattern, and
// pages of the local origin or of remote URLs.
struct Capability {
  ExecutionContext context = ExecutionContext::kLocal;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<CapabilityPermission> permissions;
};

// Expands each capability's permissions through the catalogue, in order, into
// the allowed and denied commands with their grants. A command reached more
// than once under the same grant keeps one grant; every command of a scoped
// entry gets a scope id of its own, numbered from 1 in the order reached.
// Fails when an identifier names nothing in the catalogue. Any thread.
Result<ResolvedAcl> resolve_capabilities(const PermissionCatalogue& catalogue,
                                         const std::vector<Capability>& capabilities);

// The plug-in part of a command name for a manifest: "core:app" -> "app".
std::string plugin_of_manifest(const std::string& manifest);

}  // namespace shell
