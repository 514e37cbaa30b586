// AgentServer: one switched-on period of the channel: the listener and its
// accept thread, and the table of requests waiting for the page.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "connection.h"
#include "connection_table.h"
#include "loopback.h"
#include "pending_requests.h"
#include "shell/result.h"

namespace tarnwick {

class AgentServer {
 public:
  // Starts accepting on `listener`, each connection on a thread of its own,
  // at most `context.limits.max_connections` of them holding a slot (see
  // ConnectionTable; one turned away is answered BUSY). Fails only when the
  // accept thread cannot start.
  static shell::Result<std::unique_ptr<AgentServer>> start(shell::Fd listener, std::uint16_t port,
                                                           std::uint64_t started_at,
                                                           ConnectionContext context);
  // Stops, as `stop` does.
  ~AgentServer();
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  // Ends the accept thread and closes the listener, so new connections are
  // refused once this returns. Never waits on a client. Connections already
  // accepted run on. Call from one thread.
  void stop();

  std::uint16_t port() const { return port_; }
  std::uint64_t started_at() const { return started_at_; }
  PendingRequests& pending() { return *context_.pending; }

 private:
  AgentServer(std::uint16_t port, std::uint64_t started_at, ConnectionContext context);
  void accept_loop(shell::Fd listener);
  void spawn_connection(shell::Fd connection);

  std::uint16_t port_;
  std::uint64_t started_at_;
  ConnectionContext context_;
  std::shared_ptr<ConnectionTable> connections_;
  std::atomic<bool> stop_{false};
  WakePipe wake_;
  std::thread accept_thread_;
};

}  // namespace tarnwick
