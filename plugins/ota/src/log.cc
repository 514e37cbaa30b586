/*
 * Keeps one process-wide log sink behind a mutex that is held both when the sink is replaced and
 * while it runs, so a sink must not call log() itself.
 */
#include "ota/log.h"

#include <mutex>

namespace ota {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  current_sink() = std::move(sink);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(sink_mutex());
  if (current_sink()) current_sink()(level, target, message);
}

}  // namespace ota
