/*
 * Starts a program with this process's environment and returns without waiting for it to finish.
 */
#include "platform/process_start.h"

#include <spawn.h>

#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace shell::platform {

Result<void> start_process(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
  // posix_spawn wants writable strings, so the arguments are copied; `texts` must not change once
  // its pointers are taken.
  std::vector<std::string> texts = argv;
  std::vector<char*> c_argv;
  for (auto& arg : texts) c_argv.push_back(arg.data());
  c_argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns the error number itself, hence no errno. The caller's argv must already
  // begin with the program name.
  if (const int failed = posix_spawn(&child, executable.c_str(), nullptr, nullptr, c_argv.data(), environ)) {
    return make_error(ErrorCode::kIo, fmt::format("cannot start {}: {}", executable.string(), std::strerror(failed)));
  }
  return {};
}

}  // namespace shell::platform
