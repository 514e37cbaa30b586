#include "command_dispatcher.h"

#include <string_view>

namespace tarnwick {

namespace {

using Handler = void (*)(shell::App&, shell::Invocation&);

void app_platform(shell::App&, shell::Invocation& call) { call.responder.resolve(shell::Json("desktop")); }

// Picks the command by the byte length of its name, then by its exact bytes.
Handler find_handler(std::string_view name) {
  switch (name.size()) {
    case 12:
      if (name == "app_platform") return app_platform;
      break;
    default: break;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(shell::App& app, shell::Invocation& call) {
  Handler handler = find_handler(call.command);
  if (!handler) return false;
  handler(app, call);
  return true;
}

}  // namespace tarnwick
