// Blocking TCP sockets on the IPv4 loopback address, as the channel uses them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/fd.h"
#include "shell/result.h"

namespace tarnwick {

// A listener on 127.0.0.1 at a port the system picks, non-blocking so that a
// wake-up never leaves accept waiting. The error message is the cause's text.
shell::Result<shell::Fd> listen_loopback();
shell::Result<std::uint16_t> local_port(const shell::Fd& socket);

// Reads up to and including the first line feed, looking at no more than the
// first `limit` bytes of the stream; a stream that ends or reaches the limit
// first gives what came. Empty on a read error or when the line is not
// complete by `deadline`.
std::optional<std::string> read_line(const shell::Fd& socket, std::size_t limit,
                                     std::chrono::steady_clock::time_point deadline);

// Writes all of `bytes`, ignoring failures (a peer that left cannot be told).
void write_all(const shell::Fd& socket, std::string_view bytes);

// Ends our side of the exchange: flushes it and discards whatever the peer
// sent that was never read, so that closing the socket next does not reset
// the connection and lose the reply.
void finish_connection(const shell::Fd& socket);

// A pipe whose read end becomes readable once `signal` has been called.
class WakePipe {
 public:
  WakePipe();
  bool valid() const { return read_.valid() && write_.valid(); }
  int read_fd() const { return read_.get(); }
  void signal();

 private:
  shell::Fd read_;
  shell::Fd write_;
};

}  // namespace tarnwick
