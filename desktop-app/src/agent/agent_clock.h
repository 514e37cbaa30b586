// Wall-clock time as the channel reports it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarnwick {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
inline std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

}  // namespace tarnwick
