// Requests relayed to the page and waiting for its answer, by number.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "shell/json.h"

namespace tarnwick {

// What the page (or the channel, on switch-off) made of one request.
struct AgentOutcome {
  bool ok = false;
  shell::Json value;  // the data on success, the failure value otherwise
};

// A one-shot slot: the first outcome delivered is kept, later ones dropped.
// Shared by the waiting connection thread and whoever answers.
class OutcomeSlot {
 public:
  void deliver(AgentOutcome outcome);
  // The outcome, or empty when none arrived within `timeout`.
  std::optional<AgentOutcome> wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<AgentOutcome> outcome_;
};

// The table of one server. Any thread; the lock is never held while waiting.
class PendingRequests {
 public:
  // Parks a new slot under `number` (replacing one already there).
  std::shared_ptr<OutcomeSlot> park(std::uint64_t number);
  // Removes and gives the slot under `number`; null when none is parked.
  std::shared_ptr<OutcomeSlot> take(std::uint64_t number);
  // Removes and gives every parked slot.
  std::vector<std::shared_ptr<OutcomeSlot>> take_all();

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<OutcomeSlot>> slots_;
};

}  // namespace tarnwick
