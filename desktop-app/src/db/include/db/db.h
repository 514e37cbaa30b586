// Db: the managed handle of the note database connection.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/result.h"

namespace tarnwick {

struct SqliteClose {
  void operator()(sqlite3* connection) const noexcept;
};

// An open SQLite connection; closing it rolls back a transaction left open.
using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;

// One mutex guarding an optional SQLite connection (none: the database is
// closed). Owned by the shell's managed-state registry for the life of the
// program; the db_ command bodies receive it by reference, and asynchronous
// callers keep the registry's shared_ptr alive while their worker runs.
//
// Every use of the connection happens inside a `Lock`: the connection is
// opened without SQLite's own mutex, so this lock is its only serialisation.
// Any thread may call `lock`. A thread that leaves a `Lock` by an exception
// marks the handle broken for the rest of the process, since the connection
// may then be in any state; every later `lock` fails with "数据库锁已损坏".
class Db {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&&) = delete;
    ~Lock();

    // The held connection; null while the database is closed. Valid while
    // this lock lives and until `take` or `replace`.
    sqlite3* connection() const;
    // The held connection, or "数据库尚未打开".
    shell::Result<sqlite3*> open_connection() const;
    // Takes the connection out, leaving the database closed.
    SqliteConnection take();
    // Stores `next` and hands back the connection it replaces (the caller
    // lets it close, which rolls back any transaction left open on it).
    SqliteConnection replace(SqliteConnection next);
    // As `replace`, for a page that opens the database anew: calls made
    // against the previous opening are refused from now on.
    SqliteConnection reopen(SqliteConnection next);

   private:
    friend class Db;
    Lock(Db& db, std::unique_lock<std::mutex> guard);

    Db* db_;
    std::unique_lock<std::mutex> guard_;
    int uncaught_at_start_;
  };

  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Blocks until the handle is free. Fails with "数据库锁已损坏" once broken.
  // With `opening` (an earlier `opening()`), also fails once a page has
  // opened the database again since: a reloaded page's last call may reach
  // the connection after the new page opened it, and must not run there
  // (a transaction it began would hold every later call of the new page).
  shell::Result<Lock> lock(std::optional<std::uint64_t> opening = std::nullopt);

  // How many times a page has opened the database; any thread, without
  // waiting for the statement that holds the handle.
  std::uint64_t opening() const { return openings_; }

 private:
  std::mutex mutex_;
  SqliteConnection connection_;  // guarded by mutex_
  bool broken_ = false;          // guarded by mutex_
  std::atomic<std::uint64_t> openings_ = 0;  // changed under mutex_
};

}  // namespace tarnwick
