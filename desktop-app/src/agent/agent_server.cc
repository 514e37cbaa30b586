#include "agent_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <system_error>
#include <variant>

#include "os_error.h"

namespace tarnwick {
AgentServer::AgentServer(std::uint16_t port, std::uint64_t started_at, ConnectionContext context)
    : port_(port),
      started_at_(started_at),
      context_(std::move(context)),
      connections_(std::make_shared<ConnectionTable>(context_.limits.max_connections)) {}

shell::Result<std::unique_ptr<AgentServer>> AgentServer::start(shell::Fd listener, std::uint16_t port,
                                                               std::uint64_t started_at,
                                                               ConnectionContext context) {
  std::unique_ptr<AgentServer> server(new AgentServer(port, started_at, std::move(context)));
  if (!server->wake_.valid()) return os_error();
  try {
    server->accept_thread_ = std::thread(&AgentServer::accept_loop, server.get(), std::move(listener));
  } catch (const std::system_error& e) {
    return shell::make_error(shell::ErrorCode::kInternal, e.what());
  }
  return server;
}

AgentServer::~AgentServer() { stop(); }

void AgentServer::stop() {
  stop_.store(true);
  wake_.signal();
  if (accept_thread_.joinable()) accept_thread_.join();
}

void AgentServer::accept_loop(shell::Fd listener) {
  pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_.read_fd(), POLLIN, 0}};
  while (!stop_.load()) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stop_.load() || fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    shell::Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      // Out of descriptors leaves the listener readable; pause instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    spawn_connection(std::move(connection));
  }
}

void AgentServer::spawn_connection(shell::Fd connection) {
  auto admitted = connections_->admit(std::move(connection));
  if (auto* turned_away = std::get_if<shell::Fd>(&admitted)) {
    // Every slot waits for the page: say so at once rather than leave the
    // client to read a closed connection as a broken answer. The line is
    // far smaller than a fresh socket's send buffer, so this never blocks.
    write_all(*turned_away, busy_reply_line());
    finish_connection(*turned_away);
    return;
  }
  try {
    std::thread([context = context_, slot = std::get<ConnectionTable::Slot>(std::move(admitted))]() mutable {
      try {
        handle_agent_connection(context, std::move(slot));
      } catch (...) {
        // Out of memory while building a reply: the connection just closes.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the connection closes unanswered and the slot returns.
  }
}

}  // namespace tarnwick
