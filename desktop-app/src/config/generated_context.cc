/*
 * Assembles the shell's context from the parts built elsewhere in this directory, treating a
 * missing icon as a warning and letting exceptions from the other parts reach the caller.
 */
#include "config/generated_context.h"

#include <fmt/format.h>

#include <cstdio>

#include "config/app_configuration.h"
#include "config/command_allow_list.h"
#include "config/permission_catalogue.h"
#include "config/window_icon.h"

namespace tarnwick {

shell::Context generated_context(std::unique_ptr<shell::AssetProvider> assets) {
  shell::Context context;
  context.config = app_configuration();
  context.package = package_info();
  // Without a usable icon, default_icon stays empty and the program goes on.
  if (auto icon = load_default_window_icon()) {
    context.default_icon = std::move(icon).value();
  } else {
    std::fputs(fmt::format("failed to load the default window icon from the application icon resource: {}\n",
                           icon.error().message)
                   .c_str(),
               stderr);
  }
  context.assets = std::move(assets);
  // Has to be filled before the next step, which resolves the authority from the stored catalogue.
  context.permissions = permission_catalogue();
  context.acl = resolve_authority(context.permissions);
  return context;
}

shell::Context context_thread_body(std::unique_ptr<shell::AssetProvider> assets) {
  return generated_context(std::move(assets));
}

}  // namespace tarnwick
