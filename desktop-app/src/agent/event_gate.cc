/*
 * Passes events to the current emit function, which runs outside the lock, while a count of
 * running calls lets close wait for them.
 */
#include "event_gate.h"

namespace tarnwick {

void EventGate::set(EmitFunction emit) {
  std::lock_guard lock(mutex_);
  if (!closed_) emit_ = emit ? std::make_shared<const EmitFunction>(std::move(emit)) : nullptr;
}

bool EventGate::emit(std::string_view event, std::string payload_json) {
  std::shared_ptr<const EmitFunction> emit;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !emit_) return false;
    // This copy keeps the function alive if set or close drops it during the call.
    emit = emit_;
    ++in_flight_;
  }
  bool sent = true;
  try {
    (*emit)(event, std::move(payload_json));
  } catch (...) {
    sent = false;
  }
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }
  idle_.notify_all();
  return sent;
}

void EventGate::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  emit_.reset();
  // An emit function that called close itself would wait here forever.
  idle_.wait(lock, [&] { return in_flight_ == 0; });
}

}  // namespace tarnwick
