// What the local agent channel needs from the running program.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// Filled by the command dispatcher from the shell's App. Copied into the
// server's threads at switch-on, so `emit` must stay callable from any thread
// for as long as the AgentState it is handed with lives.
struct AgentHost {
  std::filesystem::path app_data_dir;  // holds agent.json and agent-guide.md
  std::string app_version;             // the package version reported to agents
  std::filesystem::path executable;    // the running program; tarnwick-cli lies beside it
  // Sends an event with a serialised JSON payload to every page. Any thread.
  // A thrown exception counts as "the event could not be delivered".
  std::function<void(std::string_view event, std::string payload_json)> emit;
};

}  // namespace tarnwick
