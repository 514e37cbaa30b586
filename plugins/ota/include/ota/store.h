// The bundle store: a folder holding the unpacked bundles, a staging area and
// the durable state file `state.json`, plus the four store transactions.
//
// Layout under the root: state.json (+ state.json.tmp while saving),
// bundles/seq-N (one unpacked bundle each), staging/seq-N and
// staging/seq-N.tar.gz (a download being unpacked), store.lock.
//
// Not thread-safe by itself: callers serialise every change with the plug-in's
// operation lock, and the changing operations take the `StoreLock` as proof
// that this process owns the store. `load_state` may be called unlocked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ota/resource_version.h"
#include "ota/store_lock.h"
#include "shell/result.h"

namespace ota {

struct BundleRef {
  ResourceVersion version;
  std::string sha256;  // lower-case hexadecimal digest of the bundle's archive
  std::uint64_t seq = 0;

  bool operator==(const BundleRef&) const = default;
};

struct State {
  std::optional<BundleRef> active;    // served at this launch; none: built-in files
  std::optional<BundleRef> previous;  // returned to when a trial fails
  std::optional<BundleRef> booting;   // on trial, not yet confirmed
  std::optional<BundleRef> pending;   // downloaded, waiting for activation
  std::set<std::string> failed;       // archive digests of rolled-back bundles
  std::optional<ResourceVersion> max_seen;  // watermark
  std::uint32_t boot_attempts = 0;

  bool operator==(const State&) const = default;
};

struct BootDecision {
  State state;
  std::optional<BundleRef> serve;
  std::optional<BundleRef> rolled_back;
};

enum class ConfirmCode { kCommitted, kAlreadyCommitted, kEmbedded, kStale };

struct ConfirmResult {
  ConfirmCode code;
  State state;
};

class OtaStore {
 public:
  explicit OtaStore(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path state_path() const { return root_ / "state.json"; }
  std::filesystem::path bundle_dir(std::uint64_t seq) const;
  std::filesystem::path staging_dir(std::uint64_t seq) const;
  std::filesystem::path staging_archive_path(std::uint64_t seq) const;

  // Never fails: a missing file is the default state; an unreadable or
  // corrupt one is the default state with a warning logged.
  State load_state() const;
  // Durable replacement of state.json (temporary file, flush, rename).
  shell::Result<void> save_state(const State& state) const;

  std::set<std::uint64_t> list_bundle_seqs() const;
  std::uint64_t next_seq(const State& state) const;
  shell::Result<std::filesystem::path> fresh_staging_dir(std::uint64_t seq) const;
  shell::Result<std::filesystem::path> promote_staging(std::uint64_t seq) const;
  void remove_bundle_dir(std::uint64_t seq) const;
  void remove_staging_dir(std::uint64_t seq) const;
  // Removes the staging area and every bundle folder no slot refers to.
  void collect_garbage(const State& state) const;

  // The launch decision (`max_boot_attempts` already raised to at least 1).
  shell::Result<BootDecision> boot_transaction(const StoreLock& lock, const ResourceVersion& embedded,
                                               std::uint32_t max_boot_attempts) const;
  // Activates the pending bundle at once; none when nothing was activated.
  shell::Result<std::optional<BundleRef>> apply_transaction(const StoreLock& lock,
                                                            const ResourceVersion& embedded) const;
  // Commits `served` when it is the bundle on trial.
  shell::Result<ConfirmResult> confirm_transaction(const StoreLock& lock,
                                                   const std::optional<BundleRef>& served) const;
  // Saves the fresh state: no bundles, empty blacklist, watermark `embedded`.
  shell::Result<void> reset_transaction(const StoreLock& lock, const ResourceVersion& embedded) const;
  // Records `bundle` as pending: true when the same archive already was.
  shell::Result<bool> set_pending(const StoreLock& lock, const BundleRef& bundle,
                                  const ResourceVersion& embedded) const;

 private:
  std::filesystem::path root_;
};

// The text form of state.json, and its strict reading (duplicate keys, bad
// values and incomplete bundle records fail with the reader's description).
std::string write_state_json(const State& state);
shell::Result<State> read_state_json(std::string_view text);

}  // namespace ota
