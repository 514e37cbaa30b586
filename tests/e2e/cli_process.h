// Running tarnwick-cli as its callers do, with its output captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct CliRun {
  int exit_code = -1;  // -1: killed after the time-out
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration took{};
};

// Runs `binary` with `args` in exactly `env`; `stdin_text` is piped to it
// (standard input is empty, never a terminal, when absent).
CliRun run_cli(const std::filesystem::path& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::optional<std::string>& stdin_text = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace e2e
