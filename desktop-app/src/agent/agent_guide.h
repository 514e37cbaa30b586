// agent-guide.md: the set-up guide an AI agent is pointed at.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The guide with every "{cli}" replaced by `cli_path`.
std::string agent_guide_text(std::string_view cli_path);

}  // namespace tarnwick
