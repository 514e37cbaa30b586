// Levelled log records of the bundle updater, each with a module target
// ("ota", "ota::store", "ota::assets", "ota::http"). Records go nowhere until
// a sink is installed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ota {

enum class LogLevel { kError, kWarn, kInfo, kDebug };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function drops records). Any thread; the sink
// is called on the thread that logs, one record at a time.
void set_log_sink(LogSink sink);

void log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace ota
