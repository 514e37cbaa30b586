// Checking a database file with the sqlite3 command-line tool, as a user would.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// What `sqlite3 -batch <file> <sql>` prints, its error output included, in
// the order it came. Never throws: a failure shows in the text. Both go to
// a shell inside single quotes, so neither may hold one.
std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql);

}  // namespace test_support
