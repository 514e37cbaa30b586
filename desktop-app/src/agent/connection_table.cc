#include "connection_table.h"

#include <sys/socket.h>

namespace tarnwick {

ConnectionTable::Slot::Slot(std::shared_ptr<ConnectionTable> table, std::uint64_t number, shell::Fd connection,
                            std::chrono::steady_clock::time_point accepted_at)
    : table_(std::move(table)), number_(number), connection_(std::move(connection)), accepted_at_(accepted_at) {}

ConnectionTable::Slot::~Slot() {
  if (!table_) return;  // moved from
  // Leave the table before the descriptor closes (after this body), so a
  // shutdown for room never reaches a number the system has reused.
  std::lock_guard lock(table_->mutex_);
  table_->entries_.erase(number_);
}

bool ConnectionTable::Slot::finish_reading() {
  std::lock_guard lock(table_->mutex_);
  const auto entry = table_->entries_.find(number_);
  if (entry == table_->entries_.end()) return false;
  entry->second.reading = false;
  return true;
}

std::variant<ConnectionTable::Slot, shell::Fd> ConnectionTable::admit(shell::Fd connection) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (entries_.size() >= capacity_) {
    auto oldest_reader = entries_.begin();
    while (oldest_reader != entries_.end() && !oldest_reader->second.reading) ++oldest_reader;
    if (oldest_reader == entries_.end()) return connection;
    // Its thread sees the end of the stream and finds its slot gone.
    ::shutdown(oldest_reader->second.descriptor, SHUT_RDWR);
    entries_.erase(oldest_reader);
  }
  const std::uint64_t number = next_number_++;
  entries_.emplace(number, Entry{connection.get(), true});
  return Slot(shared_from_this(), number, std::move(connection), now);
}

}  // namespace tarnwick
