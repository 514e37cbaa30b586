// Reading a database file with the sqlite3 command-line tool, as a user
// checking the program's data would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Runs `sql` on `database` with `sqlite3 -readonly -batch` and answers its
// output split into lines (one row per line, columns joined by "|").
// Throws when the tool fails.
std::vector<std::string> sqlite3_lines(const std::filesystem::path& database, const std::string& sql);

// Runs `sql` on `database` read-write (for setting up benchmark data).
void sqlite3_write(const std::filesystem::path& database, const std::string& sql);

}  // namespace e2e
