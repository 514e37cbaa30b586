// The desktop program's side of one request: the discovery file, one
// connection, one request line, one reply line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tarnwick::cli {

// Where agent.json is: the desktop program's data folder ($XDG_DATA_HOME
// when it is an absolute path, else ~/.local/share, joined with the
// identifier).
std::filesystem::path discovery_file_path();

// An answer that is not a success: what to print on standard error (whole
// lines) and the exit code.
struct AgentFailure {
  std::string explanation;
  int exit_code;
};

// Reads one answer line: its data on success, else the failure as the
// client reports it (a line that is not JSON, nests deeper than
// agent_protocol::kMaxAnswerDepth, or holds a number out of range
// included). Never throws on any input.
std::variant<nlohmann::json, AgentFailure> read_agent_answer(std::string_view line);

// Sends `cmd` with `args` and gives the answer's data, or the exit code
// after the failure has been explained on standard error.
std::variant<nlohmann::json, int> call_agent(std::string_view cmd, const nlohmann::json& args);

}  // namespace tarnwick::cli
