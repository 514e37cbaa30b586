// The SQL bridge: statements and transactions from the page, with the JSON
// value bridge in both directions.
//
// Both functions block (they lock `Db` and run SQLite); call them from a
// worker thread, never the main loop. Any thread may call them. Failures are
// Errors whose message is the text the page sees: the bridge's own texts, or
// SQLite's error text unchanged. They throw only on exhaustion (for example
// std::bad_alloc); the `Db` is then marked broken if the lock was held.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "shell/json.h"
#include "shell/result.h"

namespace tarnwick {

// Runs `sql` in `mode` "run", "batch" or "query" with the positional
// parameters `params` (null, booleans, numbers, strings, arrays of bytes,
// {"$bigint": "decimal text"}). Answers compact JSON text: {"changes":n} for
// run and batch, {"rows":[...]} for query, each row an object keyed by column
// name in ascending byte order; BLOBs come back as {"$blob":[bytes]} and
// infinite reals as null. With `opening`, refused once the database has been
// opened again since (see `Db::lock`).
shell::Result<std::string> db_exec(Db& db, std::string_view mode, std::string_view sql,
                                   const std::optional<shell::Json::array_t>& params,
                                   std::optional<std::uint64_t> opening = std::nullopt);

// Runs "BEGIN", "COMMIT" or "ROLLBACK" for `op` "begin", "commit", "rollback".
// The transaction spans later calls on the same connection. `opening` as
// for `db_exec`.
shell::Result<void> db_tx(Db& db, std::string_view op, std::optional<std::uint64_t> opening = std::nullopt);

}  // namespace tarnwick
