/*
 * Moves bundles between the slots of a State that is taken by value and handed back changed. A
 * pending bundle goes on trial at launch or through apply_pending_now, filling both active and
 * booting. The trial ends when confirm_boot names the same seq, or when decide_boot runs out of
 * attempts, marks the hash as failed and returns to previous. max_seen keeps pending bundles that
 * are not newer from being promoted.
 */
#include "launch_state.h"

#include <algorithm>

namespace ota {

namespace {

bool is_valid(const std::optional<BundleRef>& slot, const ResourceVersion& embedded, const BundleSeqs& on_disk) {
  return slot && on_disk.contains(slot->seq) && slot->version > embedded;
}

// `previous` takes the current `active`; the pending bundle goes on trial.
void promote_pending(State& state) {
  state.previous = state.active;
  state.active = state.pending;
  state.booting = state.pending;
  state.boot_attempts = 0;
  state.pending.reset();
}

bool below_watermark(const State& state, const BundleRef& bundle) {
  // An equal version is refused too; without a watermark nothing is.
  return state.max_seen && !(bundle.version > *state.max_seen);
}

}  // namespace

BootDecision decide_boot(State state, const ResourceVersion& embedded, std::uint32_t max_boot_attempts,
                         const BundleSeqs& on_disk) {
  BootDecision decision;
  for (auto* slot : {&state.active, &state.previous, &state.booting, &state.pending}) {
    if (*slot && !is_valid(*slot, embedded, on_disk)) slot->reset();
  }

  if (state.booting) {
    // With a limit of 3, promotion is the first launch at count 0, two unconfirmed launches raise
    // it to 1 and 2, and the fourth finds 2 + 1 not below 3 and rolls back. With a limit of 1 the
    // second launch rolls back.
    if (max_boot_attempts >= 2 && state.boot_attempts + 1 < max_boot_attempts) {
      state.boot_attempts += 1;
      state.active = state.booting;
    } else {
      state.failed.insert(state.booting->sha256);
      std::optional<BundleRef> previous = std::move(state.previous);
      state.previous.reset();
      state.active = is_valid(previous, embedded, on_disk) ? previous : std::nullopt;
      state.boot_attempts = 0;
      decision.rolled_back = std::move(state.booting);
      state.booting.reset();
    }
  }

  // A rollback above has cleared booting, so a pending bundle can start its own trial in the same
  // launch.
  if (!state.booting && state.pending) {
    if (state.failed.contains(state.pending->sha256) || below_watermark(state, *state.pending)) {
      state.pending.reset();
    } else {
      promote_pending(state);
    }
  }

  ResourceVersion watermark = embedded;
  if (state.max_seen) watermark = std::max(watermark, *state.max_seen);
  // A bundle still on trial does not raise the watermark.
  if (!state.booting && state.active) watermark = std::max(watermark, state.active->version);
  state.max_seen = watermark;

  decision.serve = state.active;
  decision.state = std::move(state);
  return decision;
}

ApplyResult apply_pending_now(State state, const ResourceVersion& embedded, const BundleSeqs& on_disk) {
  if (!state.pending || state.booting) return {std::move(state), std::nullopt};
  if (!is_valid(state.pending, embedded, on_disk) || state.failed.contains(state.pending->sha256) ||
      below_watermark(state, *state.pending)) {
    state.pending.reset();
    return {std::move(state), std::nullopt};
  }
  promote_pending(state);
  std::optional<BundleRef> activated = state.active;
  return {std::move(state), std::move(activated)};
}

ConfirmResult confirm_boot(State state, const std::optional<BundleRef>& served) {
  if (!served) return {ConfirmCode::kEmbedded, std::move(state)};
  if (!state.booting) {
    // Confirming the active bundle again changes nothing.
    const bool committed = state.active && state.active->seq == served->seq;
    return {committed ? ConfirmCode::kAlreadyCommitted : ConfirmCode::kStale, std::move(state)};
  }
  if (state.booting->seq != served->seq) return {ConfirmCode::kStale, std::move(state)};
  state.booting.reset();
  state.boot_attempts = 0;
  state.previous = state.active;
  state.active = served;
  if (!state.max_seen || *state.max_seen < served->version) state.max_seen = served->version;
  return {ConfirmCode::kCommitted, std::move(state)};
}

State fresh_state(const ResourceVersion& embedded) {
  State state;
  state.max_seen = embedded;
  return state;
}

}  // namespace ota
