// The pure transitions of the store's state: the launch decision, immediate
// activation, confirmation and reset. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "ota/store.h"

namespace ota {

using BundleSeqs = std::set<std::uint64_t>;

// `max_boot_attempts` is at least 1.
BootDecision decide_boot(State state, const ResourceVersion& embedded, std::uint32_t max_boot_attempts,
                         const BundleSeqs& on_disk);

struct ApplyResult {
  State state;
  std::optional<BundleRef> activated;
};
ApplyResult apply_pending_now(State state, const ResourceVersion& embedded, const BundleSeqs& on_disk);

ConfirmResult confirm_boot(State state, const std::optional<BundleRef>& served);

State fresh_state(const ResourceVersion& embedded);

}  // namespace ota
