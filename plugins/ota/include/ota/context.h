// The plug-in's managed state, handed by the command dispatcher to the
// `ota_` command bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ota/config.h"
#include "ota/resource_version.h"
#include "ota/served_root.h"
#include "ota/store.h"
#include "ota/store_lock.h"
#include "shell/context.h"
#include "shell/result.h"

namespace ota {

struct OtaContext {
  OtaContext(OtaConfig settings, OtaStore bundle_store, shell::SemVer program)
      : config(std::move(settings)),
        store(std::move(bundle_store)),
        served_root(config.served_root ? config.served_root : std::make_shared<ServedRootCell>()),
        program_version(std::move(program)),
        embedded(embedded_version(program_version)),
        native_api_version(config.native_api_version) {}

  OtaConfig config;
  OtaStore store;
  std::shared_ptr<ServedRootCell> served_root;  // the asset overlay's cell
  shell::SemVer program_version;
  ResourceVersion embedded;
  std::uint32_t native_api_version;

  // Serialises every store-changing command (check and download included).
  std::mutex operation_lock;
  // This process's hold on the store folder; taken at the launch decision or
  // at the first change. Guarded by `operation_lock`.
  std::optional<StoreLock> store_lock;

  // The store lock, taken now if this process does not hold it yet. Call
  // with `operation_lock` held. Fails while another process owns the store.
  shell::Result<const StoreLock*> own_store() {
    if (!store_lock) {
      auto taken = StoreLock::try_acquire(store.root());
      if (!taken) return taken.error();
      store_lock.emplace(std::move(*taken));
    }
    return &*store_lock;
  }
};

}  // namespace ota
