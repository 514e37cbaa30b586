/*
 * Keeps the update state in one JSON file and the unpacked bundles in numbered folders under the
 * store root. A bundle is unpacked in "staging", renamed into "bundles" by `promote_staging` and
 * then entered in the state by `set_pending`. The boot, apply and confirm transactions load the
 * state, pass it to a decision function, save what comes back and then delete the folders it no
 * longer names. Saving comes before deleting, so an interruption in between leaves surplus folders
 * and not a state naming a deleted one. The transactions and `set_pending` take a `StoreLock` they
 * do not read: it makes the caller hold the lock.
 */
#include "ota/store.h"

#include <charconv>

#include <fmt/format.h>

#include "file_io.h"
#include "launch_state.h"
#include "ota/log.h"
#include "ota/ota_error.h"
#include "shell/json.h"
#include "shell/whole_file.h"
#include "strict_json.h"

namespace ota {

namespace {

constexpr std::string_view kLogTarget = "ota::store";

namespace fs = std::filesystem;

shell::Error io_error(const fs::path& path, const std::error_code& error) {
  return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", path.string(), error.message()));
}

// A failure is ignored. A bundle folder that stays behind is found again by the next
// `collect_garbage`, and until then `next_seq` counts its number as taken.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

shell::OrderedJson bundle_json(const std::optional<BundleRef>& bundle) {
  if (!bundle) return nullptr;
  shell::OrderedJson json = shell::OrderedJson::object();
  json["version"] = display_resource_version(bundle->version);
  json["sha256"] = bundle->sha256;
  json["seq"] = bundle->seq;
  return json;
}

// Errors inside a bundle are named after the slot that holds it: a missing `seq` in the pending
// bundle is reported for field `pending`.
shell::Error in_field(const char* key, const shell::Error& error) {
  return shell::Error{error.code, fmt::format("{} for field `{}`", error.message, key)};
}

// An absent key and a null both mean an empty slot, which is a success. A slot that is there must
// be complete, with version, digest and seq.
shell::Result<std::optional<BundleRef>> read_bundle(const shell::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<BundleRef>();
  if (!found->is_object()) return in_field(key, invalid_type(*found, "struct BundleRef"));
  BundleRef bundle;
  auto version = read_string_field(*found, "version", false);
  // The result has two layers: `!version` is a value that could not be read, `!*version` is a
  // field without one.
  if (!version) return in_field(key, version.error());
  if (!*version) return in_field(key, missing_field("version"));
  auto parsed = parse_resource_version(**version);
  if (!parsed) return in_field(key, parsed.error());
  bundle.version = *parsed;
  auto sha256 = read_string_field(*found, "sha256", false);
  if (!sha256) return in_field(key, sha256.error());
  if (!*sha256) return in_field(key, missing_field("sha256"));
  bundle.sha256 = std::move(**sha256);
  auto seq = read_u64_field(*found, "seq");
  if (!seq) return in_field(key, seq.error());
  if (!*seq) return in_field(key, missing_field("seq"));
  bundle.seq = **seq;
  return std::optional<BundleRef>(std::move(bundle));
}

// Takes the names `bundle_dir` makes: "seq-12" gives 12, while "seq-", "seq-12x" and a number too
// large for 64 bits are refused. `seq` may have been written on a refusal ("seq-12x" leaves 12),
// so look at the return value first.
bool parse_seq_name(std::string_view name, std::uint64_t& seq) {
  if (!name.starts_with("seq-")) return false;
  name.remove_prefix(4);
  if (name.empty()) return false;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), seq);
  return error == std::errc() && end == name.data() + name.size();
}

// Either match counts: the same seq would mean the same folder, and the same digest the same
// archive.
bool references(const std::optional<BundleRef>& slot, const BundleRef& bundle) {
  return slot && (slot->seq == bundle.seq || slot->sha256 == bundle.sha256);
}

}  // namespace

// Empty slots are written as null, which `read_state_json` takes as empty again. A key renamed
// here must be renamed there too.
std::string write_state_json(const State& state) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["active"] = bundle_json(state.active);
  json["previous"] = bundle_json(state.previous);
  json["booting"] = bundle_json(state.booting);
  json["pending"] = bundle_json(state.pending);
  json["failed"] = shell::OrderedJson::array();
  for (const std::string& digest : state.failed) json["failed"].push_back(digest);
  json["maxSeen"] = state.max_seen ? shell::OrderedJson(display_resource_version(*state.max_seen))
                                   : shell::OrderedJson(nullptr);
  json["bootAttempts"] = state.boot_attempts;
  return json.dump(2);
}

shell::Result<State> read_state_json(std::string_view text) {
  auto document = parse_strict_json(text);
  if (!document) return document.error();
  const shell::Json& object = *document;
  if (!object.is_object()) return invalid_type(object, "struct State");
  State state;
  const std::pair<const char*, std::optional<BundleRef>*> slots[] = {
      {"active", &state.active}, {"previous", &state.previous}, {"booting", &state.booting}, {"pending", &state.pending}};
  for (const auto& [key, slot] : slots) {
    auto bundle = read_bundle(object, key);
    // One bad slot fails the whole read, and `load_state` then starts from an empty state; the
    // other slots are not saved from it.
    if (!bundle) return bundle.error();
    *slot = std::move(*bundle);
  }
  // An absent list leaves `failed` empty, but a null is an error, unlike in the bundle slots.
  if (const auto failed = object.find("failed"); failed != object.end()) {
    if (!failed->is_array()) return in_field("failed", invalid_type(*failed, "a sequence"));
    for (const shell::Json& digest : *failed) {
      if (!digest.is_string()) return in_field("failed", invalid_type(digest, "a string"));
      state.failed.insert(digest.get<std::string>());
    }
  }
  auto max_seen = read_string_field(object, "maxSeen", true);
  if (!max_seen) return max_seen.error();
  if (*max_seen) {
    auto parsed = parse_resource_version(**max_seen);
    if (!parsed) return in_field("maxSeen", parsed.error());
    state.max_seen = *parsed;
  }
  auto attempts = read_u32_field(object, "bootAttempts");
  if (!attempts) return attempts.error();
  state.boot_attempts = attempts->value_or(0);
  return state;
}

fs::path OtaStore::bundle_dir(std::uint64_t seq) const { return root_ / "bundles" / fmt::format("seq-{}", seq); }

fs::path OtaStore::staging_dir(std::uint64_t seq) const { return root_ / "staging" / fmt::format("seq-{}", seq); }

// Lies beside the staging folder of the same seq, so `collect_garbage` removes both with
// "staging".
fs::path OtaStore::staging_archive_path(std::uint64_t seq) const {
  return root_ / "staging" / fmt::format("seq-{}.tar.gz", seq);
}

// Does not fail: a state that cannot be read or parsed is logged and replaced by an empty one. A
// missing file is normal before the first save, so it is not logged.
State OtaStore::load_state() const {
  const fs::path path = state_path();
  FileContent content = read_whole_file(path);
  if (content.failure) {
    if (content.failure->cause != ENOENT) {
      log(LogLevel::kWarn, kLogTarget,
          fmt::format("ota: 读取 {} 失败: {}；按空状态处理", path.string(), content.failure->message));
    }
    return State{};
  }
  auto state = read_state_json(content.bytes);
  if (!state) {
    log(LogLevel::kWarn, kLogTarget, fmt::format("ota: state.json 损坏（{}）；按空状态处理", state.error().message));
    return State{};
  }
  return std::move(*state);
}

shell::Result<void> OtaStore::save_state(const State& state) const {
  std::error_code error;
  fs::create_directories(root_, error);
  if (error) return io_error(root_, error);
  std::string text;
  // Serialising reports a failure by throwing; it is turned into a `Result` like the other
  // failures here.
  try {
    text = write_state_json(state);
  } catch (const std::exception& failure) {
    return ota_error(OtaErrorKind::kStateError, fmt::format("序列化状态失败: {}", failure.what()));
  }
  return shell::write_whole_file(state_path(), text, {.durable = true});
}

std::set<std::uint64_t> OtaStore::list_bundle_seqs() const {
  std::set<std::uint64_t> seqs;
  std::error_code error;
  // A missing "bundles" folder, as before the first bundle, gives an empty set.
  fs::directory_iterator entries(root_ / "bundles", error);
  if (error) return seqs;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    // Kept apart from `error`, so an entry whose type cannot be read is skipped and does not end
    // the scan.
    std::error_code type_error;
    if (!it->is_directory(type_error) || type_error) continue;
    std::uint64_t seq = 0;
    if (parse_seq_name(it->path().filename().string(), seq)) seqs.insert(seq);
  }
  return seqs;
}

// One above the highest seq among the folders and the state: folders 3 and 5 with a pending seq 7
// give 8, and an empty store gives 1. The slots count as well because a folder may be gone while
// the state still names its seq.
std::uint64_t OtaStore::next_seq(const State& state) const {
  std::uint64_t highest = 0;
  for (std::uint64_t seq : list_bundle_seqs()) highest = std::max(highest, seq);
  for (const auto* slot : {&state.active, &state.previous, &state.booting, &state.pending}) {
    if (*slot) highest = std::max(highest, (*slot)->seq);
  }
  return highest + 1;
}

shell::Result<fs::path> OtaStore::fresh_staging_dir(std::uint64_t seq) const {
  const fs::path path = staging_dir(seq);
  std::error_code error;
  // `symlink_status` also sees a link whose target is missing. Remains of an earlier attempt are
  // removed so that they do not mix with the new files.
  if (fs::exists(fs::symlink_status(path, error))) {
    fs::remove_all(path, error);
    if (error) return io_error(path, error);
  }
  fs::create_directories(path, error);
  if (error) return io_error(path, error);
  return path;
}

shell::Result<fs::path> OtaStore::promote_staging(std::uint64_t seq) const {
  const fs::path target = bundle_dir(seq);
  std::error_code error;
  // Checked first because a POSIX rename would replace an empty folder without an error.
  if (fs::exists(fs::symlink_status(target, error))) {
    return ota_error(OtaErrorKind::kStateError, fmt::format("bundle seq {} 已存在: {}", seq, target.string()));
  }
  fs::create_directories(root_ / "bundles", error);
  if (error) return io_error(root_ / "bundles", error);
  // Both folders are under the same root, so the bundle appears under its final name in one step.
  // It is in no slot yet, and a `collect_garbage` before `set_pending` would delete it.
  fs::rename(staging_dir(seq), target, error);
  if (error) return io_error(target, error);
  return target;
}

void OtaStore::remove_bundle_dir(std::uint64_t seq) const { remove_quietly(bundle_dir(seq)); }

void OtaStore::remove_staging_dir(std::uint64_t seq) const { remove_quietly(staging_dir(seq)); }

void OtaStore::collect_garbage(const State& state) const {
  // Goes without looking at the state, so this must not run while a bundle is being unpacked.
  remove_quietly(root_ / "staging");
  std::set<std::uint64_t> referenced;
  for (const auto* slot : {&state.active, &state.previous, &state.booting, &state.pending}) {
    if (*slot) referenced.insert((*slot)->seq);
  }
  for (std::uint64_t seq : list_bundle_seqs()) {
    if (referenced.contains(seq)) continue;
    log(LogLevel::kDebug, kLogTarget, fmt::format("ota: 清理未引用 bundle {}", bundle_dir(seq).string()));
    remove_bundle_dir(seq);
  }
}

// A failed save returns the error with no decision given and no folder deleted.
shell::Result<BootDecision> OtaStore::boot_transaction(const StoreLock&, const ResourceVersion& embedded,
                                                       std::uint32_t max_boot_attempts) const {
  BootDecision decision = decide_boot(load_state(), embedded, max_boot_attempts, list_bundle_seqs());
  if (auto saved = save_state(decision.state); !saved) return saved.error();
  collect_garbage(decision.state);
  return decision;
}

shell::Result<std::optional<BundleRef>> OtaStore::apply_transaction(const StoreLock&,
                                                                    const ResourceVersion& embedded) const {
  const State loaded = load_state();
  ApplyResult result = apply_pending_now(loaded, embedded, list_bundle_seqs());
  // An unchanged state is not written again, and folders are cleaned up only when a bundle was
  // activated.
  if (result.state != loaded) {
    if (auto saved = save_state(result.state); !saved) return saved.error();
  }
  if (result.activated) collect_garbage(result.state);
  return std::move(result.activated);
}

shell::Result<ConfirmResult> OtaStore::confirm_transaction(const StoreLock&,
                                                           const std::optional<BundleRef>& served) const {
  ConfirmResult result = confirm_boot(load_state(), served);
  if (auto saved = save_state(result.state); !saved) return saved.error();
  collect_garbage(result.state);
  return result;
}

// Replaces the state without reading the old one. The bundle folders stay until a later
// transaction collects them.
shell::Result<void> OtaStore::reset_transaction(const StoreLock&, const ResourceVersion& embedded) const {
  return save_state(fresh_state(embedded));
}

// True means this archive was already pending and nothing was changed; false means it is pending
// now.
shell::Result<bool> OtaStore::set_pending(const StoreLock&, const BundleRef& bundle,
                                          const ResourceVersion& embedded) const {
  State state = load_state();
  if (!(bundle.version > embedded)) {
    return ota_error(OtaErrorKind::kVersionError,
                     fmt::format("bundle {} 不高于内置版本 {}", display_resource_version(bundle.version),
                                 display_resource_version(embedded)));
  }
  // The version must be strictly higher than the highest seen: with 1.2.5 seen, 1.2.5 itself is
  // refused.
  if (state.max_seen && !(bundle.version > *state.max_seen)) {
    return ota_error(OtaErrorKind::kVersionError,
                     fmt::format("bundle {} 不高于水位线 {}", display_resource_version(bundle.version),
                                 display_resource_version(*state.max_seen)));
  }
  if (state.failed.contains(bundle.sha256)) {
    return ota_error(OtaErrorKind::kVerifyFailed, "该 archive 曾被判定为坏包，已拉黑");
  }
  if (state.pending && state.pending->sha256 == bundle.sha256) return true;
  // An equal pending digest has returned above, so for `pending` this catches an equal seq with
  // another archive.
  if (references(state.active, bundle) || references(state.booting, bundle) || references(state.pending, bundle)) {
    return ota_error(OtaErrorKind::kStateError, fmt::format("bundle seq {} / hash 已在状态中被引用", bundle.seq));
  }
  const std::optional<BundleRef> replaced = state.pending;
  state.pending = bundle;
  if (auto saved = save_state(state); !saved) return saved.error();
  // After the save, so the state on disk no longer names this folder. Its seq differs from the new
  // bundle's, as the check above refused equal ones.
  if (replaced) remove_bundle_dir(replaced->seq);
  return false;
}

}  // namespace ota
