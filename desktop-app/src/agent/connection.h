// One agent connection: read the request line, check it, relay it to the
// page, wait for the answer and write the reply line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/agent_state.h"
#include "connection_table.h"
#include "event_gate.h"
#include "loopback.h"
#include "pending_requests.h"

namespace tarnwick {

// What every connection thread of one switched-on period shares.
struct ConnectionContext {
  std::string token;
  AgentLimits limits;
  std::shared_ptr<std::atomic<std::uint64_t>> request_counter;
  std::shared_ptr<PendingRequests> pending;
  std::shared_ptr<EventGate> events;
};

// Runs on the connection's own thread until the reply is written (or the
// connection dropped unanswered); the slot, and with it the connection,
// goes when it returns.
void handle_agent_connection(const ConnectionContext& context, ConnectionTable::Slot slot);

// The one line a connection turned away for want of a slot gets.
std::string busy_reply_line();

}  // namespace tarnwick
