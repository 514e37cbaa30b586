// Plug-in "dialog": native message, open and save dialogs for the page; it
// also replaces the page's alert with its message dialog and the page's
// confirm with an OK/Cancel one whose answer is a promise of true or false.
//   message {message, title?, kind?: "info"|"warning"|"error", buttons?:
//            "Ok"|"OkCancel"|"YesNo", okLabel?, cancelLabel?} -> bool
//   open {title?, defaultPath?, directory?, multiple?, filters?} -> null|path|[path]
//   save {title?, defaultPath?, filters?} -> null|path
#pragma once

#include <memory>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Plugin> dialog_plugin();

}  // namespace shell
