/*
 * Guards one SQLite connection with a mutex. Work goes through a Lock, which holds the mutex for
 * its lifetime and marks the store broken if an exception ends it.
 */
#include "db/db.h"

#include <exception>

namespace tarnwick {

// With statements still unfinalized, sqlite3_close_v2 puts off the real close until they are gone.
void SqliteClose::operator()(sqlite3* connection) const noexcept { sqlite3_close_v2(connection); }

Db::Lock::Lock(Db& db, std::unique_lock<std::mutex> guard)
    : db_(&db), guard_(std::move(guard)), uncaught_at_start_(std::uncaught_exceptions()) {}

Db::Lock::Lock(Lock&& other) noexcept
    : db_(other.db_), guard_(std::move(other.guard_)), uncaught_at_start_(other.uncaught_at_start_) {
  // Without this the moved-from lock could also mark the store broken.
  other.db_ = nullptr;
}

Db::Lock::~Lock() {
  // Leaving by an exception means the work under the lock stopped half-way.
  if (db_ != nullptr && std::uncaught_exceptions() > uncaught_at_start_) db_->broken_ = true;
}

sqlite3* Db::Lock::connection() const { return db_->connection_.get(); }

shell::Result<sqlite3*> Db::Lock::open_connection() const {
  if (sqlite3* connection = db_->connection_.get()) return connection;
  return shell::make_error(shell::ErrorCode::kState, "数据库尚未打开");
}

SqliteConnection Db::Lock::take() { return std::move(db_->connection_); }

// The old connection goes back to the caller, who decides when it closes.
SqliteConnection Db::Lock::replace(SqliteConnection next) {
  SqliteConnection previous = std::move(db_->connection_);
  db_->connection_ = std::move(next);
  return previous;
}

// Counting makes earlier opening numbers stale: after a second opening, lock(1) is refused.
SqliteConnection Db::Lock::reopen(SqliteConnection next) {
  ++db_->openings_;
  return replace(std::move(next));
}

shell::Result<Db::Lock> Db::lock(std::optional<std::uint64_t> opening) {
  std::unique_lock guard(mutex_);
  if (broken_) return shell::make_error(shell::ErrorCode::kState, "数据库锁已损坏");
  if (opening && *opening != openings_) {
    return shell::make_error(shell::ErrorCode::kState, "数据库已被新打开的页面接管，之前页面的这次调用没有执行");
  }
  return Lock(*this, std::move(guard));
}


}  // namespace tarnwick
