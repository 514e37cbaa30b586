/*
 * Connects the `ota_` commands to the operations that do their work. Commands that report progress
 * or changes get a sink that forwards events to the application. Check and download also run
 * inside a guard that turns exceptions into error results, while the others pass on what their
 * operation returns.
 */
#include "ota/commands.h"

#include <exception>

#include <fmt/format.h>

#include "operations.h"

namespace ota {

namespace {

// The sink holds `app` by reference, so it must not be called after the application is gone.
EventSink events_of(shell::App& app) {
  return [&app](std::string_view event, std::string payload) { app.emit(event, std::move(payload)); };
}

// The blocking bodies answer an abnormal end with a fixed text.
template <class Body>
shell::Result<shell::OrderedJson> guarded(Body&& body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    return shell::Error{shell::ErrorCode::kInternal, fmt::format("OTA 线程异常: {}", failure.what())};
  } catch (...) {
    return shell::Error{shell::ErrorCode::kInternal, "OTA 线程异常: unknown failure"};
  }
}

}  // namespace

shell::Result<shell::OrderedJson> ota_check(OtaContext& state) {
  return guarded([&] { return run_check(state); });
}

shell::Result<shell::OrderedJson> ota_download(shell::App& app, OtaContext& state) {
  return guarded([&] {
    // The sink lives on this stack frame and is passed by pointer, so it is valid only until
    // `run_download` returns.
    const EventSink sink = events_of(app);
    return run_download(state, &sink);
  });
}

shell::Result<shell::OrderedJson> ota_apply(OtaContext& state) { return run_apply(state); }

shell::Result<shell::OrderedJson> ota_reset(shell::App& app, OtaContext& state) {
  const EventSink sink = events_of(app);
  return run_reset(state, &sink);
}

shell::Result<shell::OrderedJson> ota_current(OtaContext& state) { return run_current(state); }

shell::Result<shell::OrderedJson> ota_notify_ready(OtaContext& state) { return run_notify_ready(state); }

}  // namespace ota
