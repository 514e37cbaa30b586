/*
 * Runs SQL in a sqlite3 child process looked up on the PATH, with one pipe carrying the script in
 * and another carrying the output back. Both public functions go through run_sqlite3, which sends
 * the script, closes the input, reads to the end of the output and then reaps the child, so a call
 * blocks until the tool is done.
 */
#include "sqlite_tool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// Runs sqlite3 with the SQL on its standard input; answers its standard output.
std::string run_sqlite3(const std::vector<std::string>& args, const std::string& sql) {
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // If the child kept the write end of its own input, it would never see end of file there.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::vector<std::string> argv_text{"sqlite3"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must stay unchanged until the spawn.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  // While the parent held this write end, the read loop below would never reach end of file.
  close(output[1]);
  if (spawned != 0) {
    close(input[1]);
    close(output[0]);
    throw std::runtime_error("cannot start sqlite3");
  }
  const std::string script = sql + "\n";
  for (std::size_t written = 0; written < script.size();) {
    const ssize_t n = write(input[1], script.data() + written, script.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // End of input is what tells sqlite3 to finish and exit.
  close(input[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as failed too, not just a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sqlite3 failed on: " + sql);
  return text;
}

}  // namespace

std::vector<std::string> sqlite3_lines(const std::filesystem::path& database, const std::string& sql) {
  const std::string text = run_sqlite3({"-readonly", "-batch", "-cmd", ".timeout 5000", database.string()}, sql);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline is kept. With "1|x\n2|y\n" the start moves 0, 4, 8 and stops
    // at the size, so no empty line is added.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void sqlite3_write(const std::filesystem::path& database, const std::string& sql) {
  // With -bail the first failing statement ends the run, and the ones after it are not executed.
  run_sqlite3({"-batch", "-bail", "-cmd", ".timeout 5000", database.string()}, sql);
}

}  // namespace e2e
