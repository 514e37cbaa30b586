// Checking and setting up a database file with the sqlite3 command-line
// tool, as a user would. The SQL goes to the tool's standard input, so it
// may hold any character.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// What `sqlite3 -batch <file>` prints for `sql`: its output, then its error
// output. Never throws for the tool's own failures: they show in the text.
std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql);

// The output of `sql` on `file` opened read-only, one row a line (columns
// joined by "|"). Throws std::runtime_error when the tool fails.
std::vector<std::string> sqlite3_lines(const std::filesystem::path& file, const std::string& sql);

// Runs `sql` on `file` read-write, stopping at the first error (setting up
// data). Throws std::runtime_error when the tool fails.
void sqlite3_write(const std::filesystem::path& file, const std::string& sql);

}  // namespace test_support
