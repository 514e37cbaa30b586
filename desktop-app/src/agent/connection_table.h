// ConnectionTable: the connections of one switched-on period and the slots
// they hold, so that silent or slow peers cannot lock well-behaved ones out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "shell/fd.h"

namespace tarnwick {

// At most `capacity` connections hold a slot. A connection is first
// reading its request line, then waiting for the page's answer. When the
// table is full, a new connection takes the slot of the oldest one still
// reading (which is shut down, so its thread ends without a reply); only
// when every slot waits for the page is a new connection turned away.
// Shared (shared_ptr) by the accept thread and every connection thread;
// any thread.
class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
 public:
  explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}

  // Holds a connection and its slot; gives the slot back, then closes the
  // connection, when destroyed. Moves; one thread at a time.
  class Slot {
   public:
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    const shell::Fd& connection() const { return connection_; }
    std::chrono::steady_clock::time_point accepted_at() const { return accepted_at_; }
    // The request line is complete: from now on the slot cannot be taken
    // from this connection. False when it was taken already; what was
    // read is then cut short and must not be answered.
    bool finish_reading();

   private:
    friend class ConnectionTable;
    Slot(std::shared_ptr<ConnectionTable> table, std::uint64_t number, shell::Fd connection,
         std::chrono::steady_clock::time_point accepted_at);

    std::shared_ptr<ConnectionTable> table_;
    std::uint64_t number_;
    shell::Fd connection_;
    std::chrono::steady_clock::time_point accepted_at_;
  };

  // A slot for a connection just accepted, or the connection handed back
  // when every slot holds a request waiting for the page.
  std::variant<Slot, shell::Fd> admit(shell::Fd connection);

 private:
  struct Entry {
    int descriptor;
    bool reading;
  };

  const std::size_t capacity_;
  std::mutex mutex_;
  std::uint64_t next_number_ = 0;
  std::map<std::uint64_t, Entry> entries_;  // by admission, oldest first
};

}  // namespace tarnwick
