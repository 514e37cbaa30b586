/*
 * Decides whether a published manifest suits this program and, if so, brings its archive into the
 * store as the pending bundle. check_update() fetches the manifest and its signature, verifies
 * them and lets classify() compare the result with the stored state. download_and_stage() repeats
 * that check, then downloads, verifies, unpacks and promotes under a new seq, and records the
 * bundle as pending last. A failure while unpacking or recording removes the files made under that
 * seq. The served files do not change here; applying is a separate step.
 */
#include "pipeline.h"

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include <fmt/format.h>

#include "extract.h"
#include "ota/ota_error.h"
#include "shell/semver.h"
#include "signature.h"

namespace ota {

namespace {

// The order of the tests decides the answer when several apply: a manifest for another program
// version is a mismatch even if its hash has also failed before.
OtaCheckOutcome classify(const OtaContext& context, const Manifest& manifest, const State& state) {
  const ResourceVersion current = state.active ? state.active->version : context.embedded;
  const shell::SemVer& program = context.program_version;
  if (manifest.runtime_version && !shell::semver_equal(*manifest.runtime_version, program)) {
    return RuntimeMismatch{program, shell::semver_text(*manifest.runtime_version)};
  }
  // Checked even when runtimeVersion matched. For program 1.2.55, version 1.2.56+1 has the base
  // 1.2.56 and is refused.
  const shell::SemVer base{manifest.version.major, manifest.version.minor, manifest.version.patch, "", ""};
  if (!shell::semver_equal(base, program)) return RuntimeMismatch{program, shell::semver_text(base)};
  // Must beat both the current version and the highest one seen. With current 1.2.55+3 and
  // max_seen 1.2.55+5, an offer of +4 or +5 is up to date and only +6 goes on, so a rollback does
  // not reopen older offers.
  if (!(manifest.version > current) || (state.max_seen && !(manifest.version > *state.max_seen))) {
    return UpToDate{manifest.version, current};
  }
  // Failures are remembered by archive hash, so a rebuilt archive with another hash is not blocked
  // by them.
  if (state.failed.contains(manifest.archive.sha256)) return Blacklisted{manifest.version};
  if (shell::compare_semver_precedence(manifest.min_shell_version, program) > 0) {
    return ShellTooOld{manifest.min_shell_version, program};
  }
  if (manifest.native_api_version > context.native_api_version) {
    return NativeApiTooOld{manifest.native_api_version, context.native_api_version};
  }
  if (state.pending && state.pending->sha256 == manifest.archive.sha256) return AlreadyStaged{manifest.version};
  return Available{manifest, current};
}

// Every check outcome but `available` is also a download outcome.
OtaDownloadOutcome as_download_outcome(OtaCheckOutcome outcome) {
  // Callers must take out Available first. The branch below exists so that the visitor compiles,
  // as the download variant has no such alternative, and it still aborts where asserts are
  // disabled.
  assert(!std::holds_alternative<Available>(outcome));
  return std::visit(
      [](auto&& value) -> OtaDownloadOutcome {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Available>) {
          std::abort();
        } else {
          return std::move(value);
        }
      },
      std::move(outcome));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Steps from the download to the promoted folder; the caller cleans up after
// a failure.
shell::Result<void> fetch_and_unpack(OtaContext& context, const Manifest& manifest, std::uint64_t seq,
                                     const ProgressSink& progress) {
  const OtaConfig& config = context.config;
  const OtaStore& store = context.store;
  const auto archive_path = store.staging_archive_path(seq);
  const OtaHttpClient client = build_http_client(config.download_timeout, config.user_agent);
  auto downloaded = download_to_file(client, manifest.archive.url, archive_path, config.max_archive_bytes, progress);
  if (!downloaded) return downloaded.error();
  // Size goes first because its message can show both numbers. Size and hash are both checked
  // before unpacking, so the extractor only reads an archive that matches the manifest.
  if (downloaded->size != manifest.archive.size) {
    return ota_error(OtaErrorKind::kVerifyFailed,
                     fmt::format("archive 大小不符: 期望 {}，实际 {}", manifest.archive.size, downloaded->size));
  }
  if (downloaded->sha256 != manifest.archive.sha256) {
    return ota_error(OtaErrorKind::kVerifyFailed, "archive sha256 不符");
  }
  const auto unpack_dir = store.staging_dir(seq);
  std::error_code error;
  // create_directories accepts an existing folder, so leftovers must go first or they would be
  // promoted along with the bundle.
  std::filesystem::remove_all(unpack_dir, error);
  if (!error) std::filesystem::create_directories(unpack_dir, error);
  if (error) return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", unpack_dir.string(), error.message()));
  if (auto extracted = extract_bundle(archive_path, unpack_dir, config.max_unpacked_bytes, config.max_bundle_files);
      !extracted) {
    return extracted.error();
  }
  // The result is ignored: a leftover archive is no reason to refuse a bundle that unpacked well.
  std::filesystem::remove(archive_path, error);
  if (auto promoted = store.promote_staging(seq); !promoted) return promoted.error();
  return {};
}

}  // namespace

shell::Result<OtaCheckOutcome> check_update(OtaContext& context) {
  const OtaConfig& config = context.config;
  if (!config.enabled) return OtaCheckOutcome(Disabled{});
  const OtaHttpClient client = build_http_client(config.request_timeout, config.user_agent);
  const std::string url = manifest_url(config, context.program_version);
  auto manifest_bytes = fetch_limited(client, url, config.max_manifest_bytes);
  if (!manifest_bytes) return manifest_bytes.error();
  // The signature is published beside the manifest, at the same address with .sig added, and is
  // checked against the bytes as fetched.
  auto signature_bytes = fetch_limited(client, url + ".sig", config.max_signature_bytes);
  if (!signature_bytes) return signature_bytes.error();
  auto manifest = verify_manifest(*manifest_bytes, *signature_bytes, config.public_keys);
  if (!manifest) return manifest.error();
  // The state is loaded after the requests, so the decision uses what is stored now and not before
  // a slow fetch.
  return classify(context, *manifest, context.store.load_state());
}

shell::Result<OtaDownloadOutcome> download_and_stage(OtaContext& context, const ProgressSink& progress) {
  // Checks afresh instead of relying on an earlier check, whose offer may have changed since.
  auto checked = check_update(context);
  if (!checked) return checked.error();
  const auto* offer = std::get_if<Available>(&*checked);
  if (offer == nullptr) return as_download_outcome(std::move(*checked));
  const Manifest manifest = offer->manifest;

  // The store is claimed only once there is something to download; an answer such as upToDate does
  // not need it.
  auto lock = context.own_store();
  if (!lock) return lock.error();
  const OtaStore& store = context.store;
  const std::uint64_t seq = store.next_seq(store.load_state());
  if (auto staging = store.fresh_staging_dir(seq); !staging) return staging.error();

  if (auto unpacked = fetch_and_unpack(context, manifest, seq, progress); !unpacked) {
    // Both the folder and the archive go, as the failure may have come before or after unpacking.
    // Errors are ignored so that the first one is reported.
    remove_quietly(store.staging_dir(seq));
    remove_quietly(store.staging_archive_path(seq));
    return unpacked.error();
  }

  const BundleRef bundle{manifest.version, manifest.archive.sha256, seq};
  auto pending = store.set_pending(**lock, bundle, context.embedded);
  if (!pending) {
    // The files have been promoted by now, so the bundle folder has to go, not the staging one. No
    // state refers to it.
    store.remove_bundle_dir(seq);
    return pending.error();
  }
  // True means that the store already has this bundle pending, so the new copy is surplus.
  if (*pending) {
    store.remove_bundle_dir(seq);
    return OtaDownloadOutcome(AlreadyStaged{manifest.version});
  }
  return OtaDownloadOutcome(Staged{manifest.version, seq});
}

}  // namespace ota
