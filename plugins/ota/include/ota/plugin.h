// Joining the bundle updater to the program at start-up.
#pragma once

#include <memory>

#include "ota/config.h"
#include "shell/app.h"
#include "shell/context.h"

namespace ota {

// Puts the asset overlay in front of `context.assets` (which it takes over):
// every request is answered from the served bundle's folder when one is
// served and has the file, else by the wrapped provider. Gives `config` with
// the overlay's served-root cell attached; pass that to `ota_plugin_init`.
// Main thread, before the application is built.
OtaConfig wrap_context_assets(shell::Context& context, OtaConfig config);

// The plug-in "ota". Its `initialize` checks the settings, makes the launch
// decision of the bundle store (when updates are on), points the overlay at
// the bundle to serve and registers the `OtaContext` with `app.manage`. A
// failure is logged ("ota: 初始化失败，本次服务内置资源: ...") and never stops
// the program: the built-in files are served and no context is registered.
std::unique_ptr<shell::Plugin> ota_plugin_init(OtaConfig config);

}  // namespace ota
