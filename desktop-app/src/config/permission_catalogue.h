// The permission manifests of the shell plug-ins the program registers.
#pragma once

#include <shell/permissions.h>

namespace tarnwick {

// Builds the catalogue: 16 manifests keyed by plug-in name, each command with
// an "allow-" and a "deny-" permission, and each manifest's `default` set.
// Pure; any thread.
shell::PermissionCatalogue permission_catalogue();

}  // namespace tarnwick
