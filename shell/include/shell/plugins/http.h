// The HTTP fetch plug-in "http": lets a page make HTTP requests from native
// code, outside the web view's cross-origin rules, within the URL scope its
// grant carries.
//
// Commands (arguments by key; bodies travel as standard base64 text):
//   fetch {url, method?: "GET", headers?: [[name, value], ...], body?: base64,
//          connectTimeout?: milliseconds, maxRedirections?: 20}
//     -> rid (a number). Checks the URL against the call's scope ("url not
//        allowed on the configured scope: {url}"; only http and https are ever
//        fetched) and starts the request at once.
//   fetch_send {rid} -> {status, statusText, url, headers: [[name, value]...], rid}
//     Waits for the final response's head (redirects are followed, each target
//     checked against the scope); rejects with the transfer's error text.
//   fetch_read_body {rid} -> {data: base64, done}
//     The body bytes that arrived since the last read, waiting for some when
//     none did; `done` is true once the whole body has been read.
//   fetch_cancel {rid} -> null      Ends the request; waiting calls reject
//                                   with "request cancelled".
//   fetch_cancel_body {rid} -> null Stops reading the body and drops it.
// A page load ends the requests of the window that loads. Cookies persist in
// ".cookies" in the application's local data folder (readable by the owner
// only).
#pragma once

#include <memory>

#include "shell/app.h"

namespace shell {

// Main thread. The plug-in starts its transfer thread on the first request.
std::unique_ptr<Plugin> http_plugin();

}  // namespace shell
