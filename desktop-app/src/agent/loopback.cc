#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwick {
namespace {

shell::Error os_error() {
  return shell::make_error(shell::ErrorCode::kIo, std::system_category().message(errno));
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

shell::Result<Fd> listen_loopback() {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return os_error();
  const sockaddr_in address = loopback_address(0);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error();
  if (::listen(socket.get(), SOMAXCONN) != 0) return os_error();
  return socket;
}

shell::Result<std::uint16_t> local_port(const Fd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return os_error();
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

shell::Result<Fd> connect_loopback(std::uint16_t port) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return os_error();
  const sockaddr_in address = loopback_address(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error();
  return socket;
}

void set_receive_timeout(const Fd& socket, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::optional<std::string> read_line(const Fd& socket, std::size_t limit) {
  constexpr std::size_t kChunk = 8192;
  std::string line;
  char buffer[kChunk];
  while (line.size() < limit) {
    const std::size_t want = std::min(kChunk, limit - line.size());
    const ssize_t got = ::recv(socket.get(), buffer, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    const auto feed = chunk.find('\n');
    if (feed != std::string_view::npos) {
      line.append(chunk.substr(0, feed + 1));
      break;
    }
    line.append(chunk);
  }
  return line;
}

void write_all(const Fd& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void finish_connection(Fd socket) {
  ::shutdown(socket.get(), SHUT_WR);
  char buffer[8192];
  while (::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = Fd(fds[0]);
    write_ = Fd(fds[1]);
  }
}

void WakePipe::signal() {
  const char byte = 1;
  (void)!::write(write_.get(), &byte, 1);
}

}  // namespace tarnwick
