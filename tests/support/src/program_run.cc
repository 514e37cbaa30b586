/*
 * Starts a program with the given arguments, environment and kind of standard input, then gathers
 * its output, exit code and running time. Both output pipes are polled together, so neither can
 * fill up unread while the other is waited on. Reading goes on until both streams end or the time
 * limit kills the child, and then the child is reaped. This process must close its copies of the
 * child's pipe ends after the spawn, or the streams would never end.
 */
#include "test_support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {
namespace {

// The two ends of the program's standard input: what it reads, and what
// this side keeps (to write the text into, or to hold the terminal open).
struct InputEnds {
  int program = -1;
  int ours = -1;
};

InputEnds open_input(Input input) {
  InputEnds ends;
  if (input == Input::kTerminal) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    ends.ours = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends.ours < 0 || ::grantpt(ends.ours) != 0 || ::unlockpt(ends.ours) != 0) {
      throw std::runtime_error("cannot open a terminal");
    }
    ends.program = ::open(::ptsname(ends.ours), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ends.program < 0) throw std::runtime_error("cannot open a terminal");
    return ends;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {fds[0], fds[1]};
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, Input input, std::string_view piped_text,
                       std::chrono::milliseconds timeout) {
  std::vector<std::string> argv_text = {binary.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  // The child gets exactly these variables and inherits none from this process, not even PATH.
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  // These pointers lead into argv_text, which must not change until the spawn is done.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const InputEnds in = open_input(input);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // posix_spawn rather than fork: copying this process's page tables would
  // cost more than a short program being measured.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates lose the close-on-exec flag, so the child keeps its three standard streams
  // while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, in.program, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in.program);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in.ours);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + binary.string());
  }
  if (input == Input::kPipe) (void)!::write(in.ours, piped_text.data(), piped_text.size());
  // Closing this end lets the child see the end of its input. A terminal stays open until the
  // child has exited, since closing it would hang up on the child.
  if (input != Input::kTerminal) ::close(in.ours);

  ProgramRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  const auto deadline = started + timeout;
  bool killed = false;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Time already used up is caught before the call, because poll takes a negative timeout as no
    // limit.
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) == 0) {
      ::kill(child, SIGKILL);
      killed = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      // A hangup may be reported while data is still waiting, so a stream counts as ended only
      // when read returns nothing.
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  // Streams are still open here only if the loop stopped at the time limit.
  for (const auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.took = std::chrono::steady_clock::now() - started;
  if (input == Input::kTerminal) ::close(in.ours);
  // A timeout or death by a signal gives -1, which no normal exit can produce.
  run.exit_code = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace test_support
