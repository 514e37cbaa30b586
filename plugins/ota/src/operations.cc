/*
 * Runs each command as a thin layer over the store and the pipeline and turns the result into
 * JSON. Every command except run_current holds operation_lock while it works, so those run one at
 * a time. Apply and reset first obtain the store through own_store(), then run their transaction,
 * and only then move served_root, so a failed transaction leaves the served files as they were.
 */
#include "operations.h"

#include <limits>
#include <mutex>

#include "outcomes.h"
#include "pipeline.h"
#include "shell/semver.h"

namespace ota {

namespace {

shell::OrderedJson tagged_bundle(const char* status, const BundleRef& bundle) {
  auto json = tagged(status);
  json["version"] = display_resource_version(bundle.version);
  json["seq"] = bundle.seq;
  return json;
}

}  // namespace

shell::OrderedJson progress_payload(std::uint64_t downloaded, std::uint64_t total) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["downloaded"] = downloaded;
  json["total"] = total;
  if (total == 0) {
    json["percent"] = nullptr;
  } else {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of multiplying when the product would wrap. 50 of 200 gives 5000 / 200 =
    // 25; 300 of 200 gives 150, which is cut to 100.
    const std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
    json["percent"] = std::min<std::uint64_t>(100, scaled / total);
  }
  return json;
}

void emit_progress(const EventSink* sink, std::uint64_t downloaded, std::uint64_t total) {
  // An empty std::function throws when called, so it counts as no sink.
  if (sink == nullptr || !*sink) return;
  (*sink)("ota://progress", progress_payload(downloaded, total).dump());
}

shell::Result<shell::OrderedJson> run_check(OtaContext& context) {
  std::lock_guard lock(context.operation_lock);
  auto outcome = check_update(context);
  if (!outcome) return outcome.error();
  return outcome_json(*outcome);
}

shell::Result<shell::OrderedJson> run_download(OtaContext& context, const EventSink* sink) {
  std::lock_guard lock(context.operation_lock);
  // Captures the sink pointer, which must stay valid until the download returns. The lock is held
  // all that time, so an apply or reset waits for the download to end.
  const ProgressSink progress = [sink](std::uint64_t downloaded, std::uint64_t total) {
    emit_progress(sink, downloaded, total);
  };
  auto outcome = download_and_stage(context, progress);
  if (!outcome) return outcome.error();
  return outcome_json(*outcome);
}

shell::Result<shell::OrderedJson> run_apply(OtaContext& context) {
  std::lock_guard lock(context.operation_lock);
  auto owned = context.own_store();
  if (!owned) return owned.error();
  auto activated = context.store.apply_transaction(**owned, context.embedded);
  if (!activated) return activated.error();
  if (!*activated) return tagged("nothing");
  // Reached only after the transaction succeeded; without a pending bundle served_root keeps its
  // value.
  context.served_root->set(context.store.bundle_dir((*activated)->seq));
  return tagged_bundle("applied", **activated);
}

shell::Result<shell::OrderedJson> run_reset(OtaContext& context, const EventSink* sink) {
  {
    std::lock_guard lock(context.operation_lock);
    auto owned = context.own_store();
    if (!owned) return owned.error();
    if (auto reset = context.store.reset_transaction(**owned, context.embedded); !reset) return reset.error();
    context.served_root->set(std::nullopt);
  }
  // Sent after the lock is released, so a listener may start another command without blocking on
  // this one.
  if (sink != nullptr && *sink) (*sink)("ota://reset", "null");
  return shell::OrderedJson(nullptr);
}

// Takes no lock and reports the stored state, not what is served: after a relaunch on the built-in
// files it can still answer `ota`.
shell::Result<shell::OrderedJson> run_current(OtaContext& context) {
  const State state = context.store.load_state();
  shell::OrderedJson json = shell::OrderedJson::object();
  json["source"] = state.active ? "ota" : "embedded";
  json["version"] = state.active ? shell::OrderedJson(display_resource_version(state.active->version))
                                 : shell::OrderedJson(nullptr);
  json["shellVersion"] = shell::semver_text(context.program_version);
  json["nativeApiVersion"] = context.native_api_version;
  json["seq"] = state.active ? shell::OrderedJson(state.active->seq) : shell::OrderedJson(nullptr);
  json["booting"] = state.booting.has_value();
  return json;
}

shell::Result<shell::OrderedJson> run_notify_ready(OtaContext& context) {
  std::lock_guard lock(context.operation_lock);
  auto owned = context.own_store();
  if (!owned) return owned.error();
  // Only a bundle that is actually being served can prove itself: with the
  // built-in files served, the state's active bundle never came up.
  const std::optional<BundleRef> served =
      context.served_root->get() ? context.store.load_state().active : std::nullopt;
  auto confirmed = context.store.confirm_transaction(**owned, served);
  if (!confirmed) return confirmed.error();
  // Three of the codes dereference `served`, so they may come back only when a served bundle was
  // passed in; with none the answer must be kEmbedded.
  switch (confirmed->code) {
    case ConfirmCode::kEmbedded:
      return tagged("embedded");
    case ConfirmCode::kCommitted:
      return tagged_bundle("committed", *served);
    case ConfirmCode::kAlreadyCommitted:
      return tagged_bundle("alreadyCommitted", *served);
    case ConfirmCode::kStale:
      return tagged_bundle("stale", *served);
  }
  return tagged("embedded");
}

}  // namespace ota
