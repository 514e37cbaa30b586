// The way from connection threads to the pages, closed when the state ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

using EmitFunction = std::function<void(std::string_view event, std::string payload_json)>;

// Connection threads can outlive a switch-off, and at exit the program they
// would emit into; they emit only through this gate, which the AgentState
// closes (waiting for emits under way) before it goes. Any thread.
class EventGate {
 public:
  // The function later emits use (a new switch-on may bring a new one).
  void set(EmitFunction emit);
  // False when closed, when no function is set, or when it threw.
  bool emit(std::string_view event, std::string payload_json);
  // Stops further emits and waits for those under way.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::shared_ptr<const EmitFunction> emit_;
  int in_flight_ = 0;
  bool closed_ = false;
};

}  // namespace tarnwick
