// What AgentState holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "agent/agent_state.h"
#include "agent_server.h"
#include "event_gate.h"

namespace tarnwick {

struct AgentState::Impl {
  AgentLimits limits;
  // Guards `server`. Taken before any server's pending-table lock.
  std::mutex mutex;
  std::unique_ptr<AgentServer> server;  // empty: the channel is off
  // One counter for the life of the state, so a late answer for a request of
  // an earlier switched-on period can never reach a new request.
  std::shared_ptr<std::atomic<std::uint64_t>> request_counter =
      std::make_shared<std::atomic<std::uint64_t>>(1);
  std::shared_ptr<EventGate> events = std::make_shared<EventGate>();
};

}  // namespace tarnwick
