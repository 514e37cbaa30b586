/*
 * Passes SQL to the sqlite3 command-line tool on its standard input and hands back what it prints.
 * sqlite3_cli returns error text along with the output, while sqlite3_lines and sqlite3_write
 * throw when the tool exits with a nonzero code.
 */
#include "test_support/sqlite3_cli.h"

#include <stdexcept>

#include "test_support/program_run.h"

namespace test_support {

namespace {

constexpr char kSqlite3[] = "/usr/bin/sqlite3";

// A busy file is waited for, as the program's own writes may still hold it.
ProgramRun run_sqlite3(std::vector<std::string> args, const std::filesystem::path& file, const std::string& sql) {
  // The timeout is in milliseconds and is set before the SQL is read.
  args.insert(args.end(), {"-cmd", ".timeout 5000", file.string()});
  return run_program(kSqlite3, args, {}, Input::kPipe, sql + "\n");
}

ProgramRun must_run(std::vector<std::string> args, const std::filesystem::path& file, const std::string& sql) {
  ProgramRun run = run_sqlite3(std::move(args), file, sql);
  if (run.exit_code != 0) throw std::runtime_error("sqlite3 failed on: " + sql + ": " + run.err);
  return run;
}

}  // namespace

std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql) {
  const ProgramRun run = run_sqlite3({"-batch"}, file, sql);
  return run.out + run.err;
}

std::vector<std::string> sqlite3_lines(const std::filesystem::path& file, const std::string& sql) {
  const std::string text = must_run({"-readonly", "-batch"}, file, sql).out;
  std::vector<std::string> lines;
  // The text "a\n\nb\n" gives "a", "" and "b": blank lines are kept, but the final newline adds
  // none.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// With -bail the tool stops at the first error, so later statements do not run.
void sqlite3_write(const std::filesystem::path& file, const std::string& sql) { must_run({"-batch", "-bail"}, file, sql); }

}  // namespace test_support
