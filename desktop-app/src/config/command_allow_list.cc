/*
 * Builds the one capability from constants and resolves it against a catalogue into the authority
 * that decides which plug-in commands a page may call.
 */
#include "config/command_allow_list.h"

#include <stdexcept>

#include "config/app_configuration.h"

namespace tarnwick {

shell::Scope http_url_scope() {
  return shell::Scope{shell::Json::array({{{"url", "https://*:*"}}, {{"url", "http://*:*"}}}),
                      shell::Json::array()};
}

shell::Capability main_capability() {
  shell::Capability capability;
  capability.context = shell::ExecutionContext::kLocal;
  capability.windows = {kMainWindowLabel};
  // Only the http entry carries a scope. Each identifier must exist in the catalogue, or
  // resolve_authority throws.
  capability.permissions = {
      {"core:default", {}},   {"autostart:default", {}}, {"dialog:default", {}},
      {"http:default", http_url_scope()}, {"keyring:default", {}}, {"process:default", {}}, {"updater:default", {}},
      {"window-state:default", {}},
  };
  return capability;
}

shell::ResolvedAcl resolve_authority(const shell::PermissionCatalogue& catalogue) {
  auto acl = shell::resolve_capabilities(catalogue, {main_capability()});
  if (!acl) throw std::logic_error("the built-in capability does not resolve: " + acl.error().message);
  // Set here whatever the resolver left in it: the application's own commands have no manifest.
  acl->has_app_manifest = false;
  return std::move(acl).value();
}

}  // namespace tarnwick
