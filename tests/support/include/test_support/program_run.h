// Running a program as its callers do, with its output captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// What the program's standard input is.
enum class Input {
  kNothing,   // a pipe that ends at once
  kPipe,      // a pipe that gives the text passed along, then ends
  kTerminal,  // a terminal that stays open until the program exits
};

struct ProgramRun {
  int exit_code = -1;  // -1: killed by a signal or after the time-out
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration took{};  // from start to exit
};

// Runs `binary` with `args` in exactly `env` and waits for it; a program
// still running after `timeout` is killed. Throws std::runtime_error when it
// cannot be started. Any thread.
ProgramRun run_program(const std::filesystem::path& binary, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, Input input = Input::kNothing,
                       std::string_view piped_text = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace test_support
