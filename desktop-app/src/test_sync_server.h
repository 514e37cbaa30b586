// The automation test build's sync server address: started with
// --automation and the environment variable TARNWICK_API_BASE_URL set to a
// loopback address ("http://127.0.0.1:<port>"), the program hands that
// address to its pages in place of the front-end's built-in server. Release
// builds contain none of this. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <shell/app.h>

namespace tarnwick {

// The address when `value` is "http://127.0.0.1:<port>" (no path), else none:
// the pages never send their tokens anywhere but the loopback interface.
std::optional<std::string> loopback_server_address(std::string_view value);

// A plug-in without commands whose page script publishes `address` as the
// page global `__TARNWICK_API_BASE__`.
std::unique_ptr<shell::Plugin> test_sync_server_plugin(std::string address);

}  // namespace tarnwick
