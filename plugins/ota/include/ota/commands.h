// The bodies of the six `ota_` commands. Each answers the JSON the page gets,
// or an error whose message is the text the page gets. The page passes no
// arguments.
#pragma once

#include "ota/context.h"
#include "shell/app.h"
#include "shell/json.h"
#include "shell/result.h"

namespace ota {

// Fetches and verifies the manifest and classifies it: {"status": ...}
// ("disabled" while updates are off, with nothing fetched). Blocks; run it
// on the blocking pool. Takes the operation lock for the whole body.
shell::Result<shell::OrderedJson> ota_check(OtaContext& state);

// Downloads, verifies, unpacks and keeps the offered bundle pending, emitting
// "ota://progress" to `app` after every 64 KiB: {"status": "staged",
// "version", "seq"} or a check outcome. Blocks; run it on the blocking pool.
shell::Result<shell::OrderedJson> ota_download(shell::App& app, OtaContext& state);

// Activates the pending bundle at once and serves it from the next request:
// {"status": "applied", "version", "seq"} or {"status": "nothing"}. Main thread.
shell::Result<shell::OrderedJson> ota_apply(OtaContext& state);

// Forgets every bundle (state reset to the built-in files, watermark at the
// built-in version), serves the built-in files and emits "ota://reset" with
// a null payload after the lock is released. Answers null. Main thread.
shell::Result<shell::OrderedJson> ota_reset(shell::App& app, OtaContext& state);

// What the state file records: {"source", "version", "shellVersion",
// "nativeApiVersion", "seq", "booting"}. Takes no lock. Any thread.
shell::Result<shell::OrderedJson> ota_current(OtaContext& state);

// The page loaded: commits a bundle on trial. {"status": "committed" |
// "alreadyCommitted" | "stale", "version", "seq"} or {"status": "embedded"}.
// Writes the state file at every call. Main thread.
shell::Result<shell::OrderedJson> ota_notify_ready(OtaContext& state);

}  // namespace ota
