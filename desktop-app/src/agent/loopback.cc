/*
 * Socket helpers for the channel: open the listener, then read, answer and end a connection, plus
 * a pipe that serves as a wake-up signal. The listener asks for port 0, so the system picks a free
 * one and local_port reads it back after the bind.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent_protocol/loopback_socket.h"
#include "os_error.h"

namespace tarnwick {
shell::Result<shell::Fd> listen_loopback() {
  shell::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return os_error();
  const sockaddr_in address = agent_protocol::loopback_address(0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error();
  if (::listen(socket.get(), SOMAXCONN) != 0) return os_error();
  return socket;
}

shell::Result<std::uint16_t> local_port(const shell::Fd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return os_error();
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

std::optional<std::string> read_line(const shell::Fd& socket, std::size_t limit,
                                     std::chrono::steady_clock::time_point deadline) {
  auto read = agent_protocol::read_line(socket.get(), limit, deadline);
  if (read.error != 0) return std::nullopt;
  return std::move(read.line);
}

void write_all(const shell::Fd& socket, std::string_view bytes) { (void)agent_protocol::send_all(socket.get(), bytes); }

// Ends the sending side first, so the peer sees the end of the reply, then discards input already
// received. Closing a TCP socket with unread input can reset the connection and cost the peer the
// reply. MSG_DONTWAIT ends the loop once nothing is queued, so a silent peer cannot hold the
// thread.
void finish_connection(const shell::Fd& socket) {
  ::shutdown(socket.get(), SHUT_WR);
  char buffer[8192];
  while (::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = shell::Fd(fds[0]);
    write_ = shell::Fd(fds[1]);
  }
}

// The write end does not block: if the pipe is full the write fails, but the read end is readable
// already.
void WakePipe::signal() {
  const char byte = 1;
  (void)!::write(write_.get(), &byte, 1);
}

}  // namespace tarnwick
