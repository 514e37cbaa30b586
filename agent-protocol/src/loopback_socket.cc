/*
 * Wraps loopback TCP calls so that callers deal in whole messages and errno values, not partial
 * transfers. send_all repeats short writes, and read_line gathers chunks until a line feed, with
 * wait_readable guarding each recv when a deadline is given. No state is kept between calls, and
 * closing the descriptor stays with the caller.
 */
#include "agent_protocol/loopback_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarnwick::agent_protocol {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void set_receive_timeout(int socket, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // The remainder is in microseconds: 1500 ms becomes 1 s and 500000 µs.
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE instead of returning
    // EPIPE.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

namespace {

// 0 once `socket` has bytes (or an end) to read before `deadline`, else the errno.
int wait_readable(int socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounding up keeps a remaining 0.4 ms from counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd waiting{socket, POLLIN, 0};
    // The cap keeps the count within int; a longer wait goes round the loop again.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

LineRead read_line(int socket, std::size_t limit, std::optional<std::chrono::steady_clock::time_point> deadline) {
  constexpr std::size_t kChunk = 8192;
  LineRead read;
  char buffer[kChunk];
  while (read.line.size() < limit) {
    if (deadline) {
      if (const int error = wait_readable(socket, *deadline)) {
        read.error = error;
        return read;
      }
    }
    const std::size_t want = std::min(kChunk, limit - read.line.size());
    const ssize_t got = ::recv(socket, buffer, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      read.error = errno;
      return read;
    }
    if (got == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(got));
    const auto feed = chunk.find('\n');
    if (feed != std::string_view::npos) {
      // Bytes after the feed in this chunk are dropped, so this suits one line per connection.
      read.line.append(chunk.substr(0, feed + 1));
      break;
    }
    read.line.append(chunk);
  }
  return read;
}

}  // namespace tarnwick::agent_protocol
