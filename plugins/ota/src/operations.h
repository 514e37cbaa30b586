// The work of the six commands, with events sent through a sink instead of
// the application (so it runs without a window).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ota/context.h"
#include "shell/json.h"
#include "shell/result.h"

namespace ota {

// Sends one event with its JSON payload text to every web view.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

// The "ota://progress" payload: {"downloaded", "total", "percent"}, percent
// being null when `total` is 0.
shell::OrderedJson progress_payload(std::uint64_t downloaded, std::uint64_t total);
// Emits "ota://progress"; nothing without a sink.
void emit_progress(const EventSink* sink, std::uint64_t downloaded, std::uint64_t total);

shell::Result<shell::OrderedJson> run_check(OtaContext& context);
shell::Result<shell::OrderedJson> run_download(OtaContext& context, const EventSink* sink);
shell::Result<shell::OrderedJson> run_apply(OtaContext& context);
shell::Result<shell::OrderedJson> run_reset(OtaContext& context, const EventSink* sink);
shell::Result<shell::OrderedJson> run_current(OtaContext& context);
shell::Result<shell::OrderedJson> run_notify_ready(OtaContext& context);

}  // namespace ota
