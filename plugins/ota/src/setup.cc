/*
 * Prepares the updater at launch and decides what this run serves: a downloaded bundle or the
 * built-in files. It validates the configuration, picks the store folder, takes the store lock and
 * lets the boot transaction choose the bundle or roll one back. The result goes into served_root.
 * run_ota_setup wraps this so that an error is logged and becomes a null context.
 */
#include "setup.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "ota/log.h"
#include "ota/ota_error.h"

namespace ota {

namespace {

constexpr std::string_view kLogTarget = "ota";

// A restart starts the new process while the old one may still be ending;
// give it a moment to let go of the store.
shell::Result<StoreLock> acquire_for_launch(const std::filesystem::path& root) {
  constexpr auto kPatience = std::chrono::milliseconds(250);
  constexpr auto kStep = std::chrono::milliseconds(50);
  auto lock = StoreLock::try_acquire(root);
  // Only kState, the code for a store in use, is worth waiting for; other errors return at once.
  // With steps of 50 ms up to 250 ms there are at most five retries after the first attempt.
  for (auto waited = std::chrono::milliseconds(0); !lock && lock.error().code == shell::ErrorCode::kState &&
                                                   waited < kPatience;
       waited += kStep) {
    std::this_thread::sleep_for(kStep);
    lock = StoreLock::try_acquire(root);
  }
  return lock;
}

}  // namespace

shell::Result<std::shared_ptr<OtaContext>> ota_setup(OtaConfig config, const shell::SemVer& program_version,
                                                     const std::filesystem::path& app_data_dir) {
  if (auto valid = validate_config(config); !valid) return valid.error();
  std::filesystem::path root;
  if (config.store_dir) {
    root = *config.store_dir;
  } else if (app_data_dir.empty()) {
    return ota_error(OtaErrorKind::kShellError, "无法确定应用数据目录");
  } else {
    root = app_data_dir / "ota";
  }
  // Must be read before the next statement moves the configuration away.
  const std::uint32_t attempts = effective_max_boot_attempts(config);
  auto context = std::make_shared<OtaContext>(std::move(config), OtaStore(root), program_version);

  std::optional<std::filesystem::path> serve;
  if (context->config.enabled) {
    auto lock = acquire_for_launch(root);
    // A store held by another instance is not an error: the context is still returned, but without
    // a lock and with the built-in files. Other lock failures end the setup.
    if (!lock && lock.error().code != shell::ErrorCode::kState) return lock.error();
    if (!lock) {
      log(LogLevel::kInfo, kLogTarget, fmt::format("ota: 存储 {} 正被另一个实例使用；本次服务内置资源", root.string()));
    } else {
      // The context keeps the lock beyond this function, until it is reset or the context is
      // destroyed.
      context->store_lock.emplace(std::move(*lock));
      auto decision = context->store.boot_transaction(*context->store_lock, context->embedded, attempts);
      if (!decision) return decision.error();
      if (decision->rolled_back) {
        log(LogLevel::kWarn, kLogTarget,
            fmt::format("ota: bundle v{} 未确认，已回滚到上一个可用版本",
                        display_resource_version(decision->rolled_back->version)));
      }
      if (decision->serve) {
        serve = context->store.bundle_dir(decision->serve->seq);
        log(LogLevel::kInfo, kLogTarget,
            fmt::format("ota: 本次服务 bundle v{}（seq {}）", display_resource_version(decision->serve->version),
                        decision->serve->seq));
      } else {
        log(LogLevel::kInfo, kLogTarget, "ota: 本次服务内置资源");
      }
    }
  }
  // Also reached with updates off or the store in use; serve is then unset, which stands for the
  // built-in files.
  context->served_root->set(serve);
  return context;
}

std::shared_ptr<OtaContext> run_ota_setup(OtaConfig config, const shell::SemVer& program_version,
                                          const std::filesystem::path& app_data_dir) {
  auto context = ota_setup(std::move(config), program_version, app_data_dir);
  if (!context) {
    log(LogLevel::kError, kLogTarget, fmt::format("ota: 初始化失败，本次服务内置资源: {}", context.error().message));
    // Callers must test for null; the reason is only in the log.
    return nullptr;
  }
  return std::move(*context);
}

}  // namespace ota
