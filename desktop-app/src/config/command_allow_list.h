// The application's one capability and the authority resolved from it.
#pragma once

#include <shell/acl.h>
#include <shell/permissions.h>

namespace tarnwick {

// Any http or https URL on any host and port.
shell::Scope http_url_scope();

// The capability of the program's own pages: the `default` sets of every
// registered plug-in, for the window `main` and the local origin only, the
// fetch commands scoped by `http_url_scope`.
shell::Capability main_capability();

// Resolves `main_capability` through `catalogue`: the allow-list (117
// commands with one grant each), no denials, the five fetch scopes, no
// application manifest. Throws std::logic_error when the catalogue lacks a
// permission the capability names (a build fault). Any thread.
shell::ResolvedAcl resolve_authority(const shell::PermissionCatalogue& catalogue);

}  // namespace tarnwick
