/*
 * Builds the text and the path of agent.json without touching the disk.
 */
#include "discovery_file.h"

namespace tarnwick {

std::string discovery_text(const DiscoveryInfo& info) {
  const shell::Json record{{"api", info.api},   {"appVersion", info.app_version},
                           {"pid", info.pid},   {"port", info.port},
                           {"startedAt", info.started_at}, {"token", info.token}};
  // Invalid UTF-8 in a string becomes the replacement character instead of making dump throw.
  return record.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

shell::Result<std::filesystem::path> agent_json_path(const std::filesystem::path& app_data_dir) {
  // Joined to an empty path, the name would be relative to the working directory.
  if (app_data_dir.empty()) {
    return shell::make_error(shell::ErrorCode::kNotFound, "取应用数据目录失败: 没有可用的应用数据目录");
  }
  return app_data_dir / "agent.json";
}

}  // namespace tarnwick
