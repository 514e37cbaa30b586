/*
 * Passes an outcome between threads: one side parks a slot and waits on it, the other takes the
 * slot from the table and delivers into it. The table and each slot have separate locks, so a
 * waiter does not hold up the table.
 */
#include "pending_requests.h"

namespace tarnwick {

void OutcomeSlot::deliver(AgentOutcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_) return;
    outcome_ = std::move(outcome);
  }
  arrived_.notify_all();
}

std::optional<AgentOutcome> OutcomeSlot::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate also covers an outcome delivered before the wait began, and spurious wake-ups.
  arrived_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
  return outcome_;
}

std::shared_ptr<OutcomeSlot> PendingRequests::park(std::uint64_t number) {
  auto slot = std::make_shared<OutcomeSlot>();
  std::lock_guard lock(mutex_);
  slots_[number] = slot;
  return slot;
}

std::shared_ptr<OutcomeSlot> PendingRequests::take(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(number);
  if (it == slots_.end()) return nullptr;
  auto slot = std::move(it->second);
  slots_.erase(it);
  return slot;
}

std::vector<std::shared_ptr<OutcomeSlot>> PendingRequests::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<OutcomeSlot>> all;
  all.reserve(slots_.size());
  for (auto& [number, slot] : slots_) all.push_back(std::move(slot));
  slots_.clear();
  return all;
}

}  // namespace tarnwick
