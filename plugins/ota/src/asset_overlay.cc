#include "asset_overlay.h"

#include <fmt/format.h>

#include "archive_path.h"
#include "file_io.h"
#include "ota/log.h"
#include "ota/plugin.h"

namespace ota {

namespace {

constexpr std::string_view kLogTarget = "ota::assets";

}  // namespace

std::optional<std::filesystem::path> lookup_bundle_file(const ServedRootCell& served_root, std::string_view key) {
  const auto root = served_root.get();
  if (!root) return std::nullopt;
  while (key.starts_with('/')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  const auto components = plain_components(key, LeadingDot::kRefuse);
  if (!components) return std::nullopt;
  std::filesystem::path path = *root;
  for (const std::string& component : *components) path /= component;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

OtaAssetProvider::OtaAssetProvider(std::unique_ptr<shell::AssetProvider> built_in,
                                   std::shared_ptr<ServedRootCell> served_root)
    : built_in_(std::move(built_in)), served_root_(std::move(served_root)) {}

void OtaAssetProvider::setup(shell::App& app) {
  if (built_in_) built_in_->setup(app);
}

std::optional<shell::Bytes> OtaAssetProvider::get(std::string_view key) const {
  if (const auto path = lookup_bundle_file(*served_root_, key)) {
    FileContent content = read_whole_file(*path);
    if (!content.failure) {
      log(LogLevel::kDebug, kLogTarget, fmt::format("ota: {} served from OTA bundle", key));
      return shell::Bytes(content.bytes.begin(), content.bytes.end());
    }
    log(LogLevel::kWarn, kLogTarget,
        fmt::format("ota: 读取 {} 失败（{}）；回退内置资源", path->string(), content.failure->message));
  }
  if (!built_in_) return std::nullopt;
  return built_in_->get(key);
}

std::vector<shell::AssetEntry> OtaAssetProvider::list() const {
  if (!built_in_) return {};
  return built_in_->list();
}

std::vector<std::string> OtaAssetProvider::digests(std::string_view key) const {
  if (lookup_bundle_file(*served_root_, key) || !built_in_) return {};
  return built_in_->digests(key);
}

OtaConfig wrap_context_assets(shell::Context& context, OtaConfig config) {
  config.served_root = std::make_shared<ServedRootCell>();
  context.assets = std::make_unique<OtaAssetProvider>(std::move(context.assets), config.served_root);
  return config;
}

}  // namespace ota
