// Plug-in "updater": installer updates of the program, from the feed and
// public key in the configuration's "updater" plug-in settings
// ({endpoints: [url], pubkey: base64 minisign key}).
#pragma once

#include <memory>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> updater_plugin();

}  // namespace shell
