// The desktop program's side of one request: the discovery file, one
// connection, one request line, one reply line.
#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tarnwick::cli {

// Where agent.json is: $APPDATA/com.morvelan.tarnwick when APPDATA is set,
// else the desktop program's data folder ($XDG_DATA_HOME, else
// ~/.local/share, joined with the identifier).
std::filesystem::path discovery_file_path();

// Sends `cmd` with `args` and gives the answer's data, or the exit code
// after the failure has been explained on standard error.
std::variant<nlohmann::json, int> call_agent(std::string_view cmd, const nlohmann::json& args);

}  // namespace tarnwick::cli
