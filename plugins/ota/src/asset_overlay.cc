/*
 * Answers asset requests from the served bundle's folder first and from the wrapped provider
 * otherwise. A lookup copies the folder out of the shared cell, splits the key into plain names
 * and walks down from one open folder to the next, so the caller reads from the descriptor that
 * was checked. The cell is read again for each request, so a change of bundle takes effect without
 * rebuilding the provider.
 */
#include "asset_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "archive_path.h"
#include "file_io.h"
#include "ota/log.h"
#include "ota/plugin.h"

namespace ota {

namespace {

constexpr std::string_view kLogTarget = "ota::assets";

}  // namespace

std::optional<BundleFile> lookup_bundle_file(const ServedRootCell& served_root, std::string_view key) {
  const auto root = served_root.get();
  if (!root) return std::nullopt;
  // The system reads a name only up to a NUL: "a.js\0.png" would open a.js.
  if (key.find('\0') != std::string_view::npos) return std::nullopt;
  while (key.starts_with('/')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  const auto components = plain_components(key, LeadingDot::kRefuse);
  if (!components) return std::nullopt;

  // The folder itself may be reached through a link, as this open has no O_NOFOLLOW; the names
  // below it may not.
  BundleFile found{*root, shell::Fd(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
  for (std::size_t i = 0; i < components->size() && found.file.valid(); ++i) {
    const bool last = i + 1 == components->size();
    // Non-blocking, so that a pipe in the folder cannot hold the request.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    found.path /= (*components)[i];
    // Each open starts from the descriptor of the step before: for "assets/app.js", `assets` under
    // the bundle folder, then `app.js` under that. A failed open ends the loop.
    found.file = shell::Fd(::openat(found.file.get(), (*components)[i].c_str(), flags));
  }
  struct stat status {};
  // A folder as the last name opens successfully too, because O_DIRECTORY is set only for the
  // names before it; the type test turns it into none.
  if (!found.file.valid() || ::fstat(found.file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return found;
}

OtaAssetProvider::OtaAssetProvider(std::unique_ptr<shell::AssetProvider> built_in,
                                   std::shared_ptr<ServedRootCell> served_root)
    : built_in_(std::move(built_in)), served_root_(std::move(served_root)) {}

void OtaAssetProvider::setup(shell::App& app) {
  if (built_in_) built_in_->setup(app);
}

std::optional<shell::Bytes> OtaAssetProvider::get(std::string_view key) const {
  if (const auto bundle_file = lookup_bundle_file(*served_root_, key)) {
    FileContent content = read_whole_file(bundle_file->file);
    if (!content.failure) {
      log(LogLevel::kDebug, kLogTarget, fmt::format("ota: {} served from OTA bundle", key));
      return shell::Bytes(content.bytes.begin(), content.bytes.end());
    }
    log(LogLevel::kWarn, kLogTarget,
        fmt::format("ota: 读取 {} 失败（{}）；回退内置资源", bundle_file->path.string(), content.failure->message));
  }
  if (!built_in_) return std::nullopt;
  // The key goes on unchanged, leading slashes included, so a key refused for the bundle can still
  // match a built-in entry.
  return built_in_->get(key);
}

std::vector<shell::AssetEntry> OtaAssetProvider::list() const {
  if (!built_in_) return {};
  return built_in_->list();
}

std::vector<std::string> OtaAssetProvider::digests(std::string_view key) const {
  // The wrapped provider's digests describe its own bytes, so a key found in the bundle gets an
  // empty list.
  if (lookup_bundle_file(*served_root_, key) || !built_in_) return {};
  return built_in_->digests(key);
}

OtaConfig wrap_context_assets(shell::Context& context, OtaConfig config) {
  // A new cell replaces one already in `config`; provider and returned settings share it, so a
  // later `set` through the settings reaches the provider.
  config.served_root = std::make_shared<ServedRootCell>();
  context.assets = std::make_unique<OtaAssetProvider>(std::move(context.assets), config.served_root);
  return config;
}

}  // namespace ota
