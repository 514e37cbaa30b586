// The WebKit settings every window's web view gets.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/options.h"

namespace shell::gtk {

// A new settings object (caller owns it) with the page facilities the
// front-end relies on switched on.
WebKitSettings* make_web_settings(const ShellOptions& options);

}  // namespace shell::gtk
