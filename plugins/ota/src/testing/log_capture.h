// Collects the updater's log records while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ota/log.h"

namespace ota::testing {

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the object must stay at one address until the
    // destructor clears the sink. That is why copying is deleted.
    set_log_sink([this](LogLevel level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      // The views are copied into strings because the text behind them need not outlive this call.
      records_.push_back({level, std::string(target), std::string(message)});
    });
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Installing an empty sink stops later log calls from reaching a destroyed object.
  ~LogCapture() { set_log_sink({}); }

  std::vector<LogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The records at `level` whose message starts with `start`.
  std::vector<LogRecord> find(LogLevel level, std::string_view start) const {
    std::vector<LogRecord> found;
    // records() takes the lock itself and returns a copy, so this loop must not hold the mutex,
    // which is not recursive.
    for (const LogRecord& record : records()) {
      if (record.level == level && record.message.starts_with(start)) found.push_back(record);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

}  // namespace ota::testing
