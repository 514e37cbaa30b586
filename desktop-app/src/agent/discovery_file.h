// agent.json: how clients find the running channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "shell/json.h"
#include "shell/result.h"

namespace tarnwick {

struct DiscoveryInfo {
  std::uint32_t api = 0;
  std::string app_version;
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::uint64_t started_at = 0;
  std::string token;
};

// {"api","appVersion","pid","port","startedAt","token"}, compact, no line feed.
std::string discovery_text(const DiscoveryInfo& info);

// `app_data_dir` joined with "agent.json"; fails with "取应用数据目录失败: …"
// when the program has no data folder.
shell::Result<std::filesystem::path> agent_json_path(const std::filesystem::path& app_data_dir);

}  // namespace tarnwick
