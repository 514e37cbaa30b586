// The client's fixed texts: usage, version and the skill document.
#pragma once

#include <string_view>

namespace tarnwick::cli {

inline constexpr std::string_view kVersionText = "tarnwick-cli 1.2.50";

// Each ends with a line feed.
extern const std::string_view kUsageText;

// Built-in Markdown that teaches an agent to use the client; printed as it
// stands by "skill" (with a line feed after it).
extern const std::string_view kSkillDocument;

}  // namespace tarnwick::cli
