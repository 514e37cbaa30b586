// Plug-in "keyring": keeps named secrets of the application in the desktop's
// keyring (the Secret Service on the session bus, as GNOME Keyring or KWallet
// provide it), so that they never sit in a file or web storage in the clear.
// Each secret is filed under the application's identifier and its name.
//
// Commands (arguments by key):
//   set {name, secret} -> null      Stores or replaces the secret.
//   get {name} -> text or null      null when no secret has that name.
//   delete {name} -> null           Removing an absent secret is no error.
// A name is 1 to 128 characters. Each call runs on the blocking pool, since
// the keyring answers over D-Bus and may be slow to start. Without a reachable
// keyring every command rejects with "keyring unavailable: {reason}".
#pragma once

#include <memory>

#include "shell/app.h"

namespace shell {

// Main thread.
std::unique_ptr<Plugin> keyring_plugin();

}  // namespace shell
