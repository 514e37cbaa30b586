// Blocking TCP sockets on 127.0.0.1, as both ends of the channel use them.
// The functions take a descriptor the caller owns; any thread.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::agent_protocol {

// 127.0.0.1:`port`, for bind and connect.
sockaddr_in loopback_address(std::uint16_t port);

// Makes a read that waits longer than `timeout` fail with EAGAIN.
void set_receive_timeout(int socket, std::chrono::milliseconds timeout);

// Sends all of `bytes`; 0, or the errno of the failure.
int send_all(int socket, std::string_view bytes);

struct LineRead {
  std::string line;
  int error = 0;  // the errno of a failed read (EAGAIN: timed out); 0 when none
};

// Reads up to and including the first line feed, looking at no more than
// the first `limit` bytes of the stream; a stream that ends or reaches the
// limit first gives what came. With a `deadline`, the whole line must have
// come by then (a peer trickling bytes gets no longer), else ETIMEDOUT.
LineRead read_line(int socket, std::size_t limit = std::numeric_limits<std::size_t>::max(),
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace tarnwick::agent_protocol
