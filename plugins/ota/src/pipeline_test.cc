/*
 * Runs the check and download operations from end to end against a local HTTP server, a temporary
 * store folder and a signing key made for the suite. The fixture publishes a manifest, its
 * signature and an archive, then calls run_check or run_download on a context built for shell
 * 1.2.55. Tests compare the exact JSON answer or error text, then look at the store, the staging
 * folder, the recorded requests or the progress events. To provoke a failure, a test either
 * publishes a bad offer or replaces one server answer after publishing a good one.
 */
#include "pipeline.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <thread>

#include <fmt/format.h>

#include "operations.h"
#include "shell/semver.h"
#include "test_support/http_server.h"
#include "testing/minisign_tool.h"
#include "testing/tar_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"
#include "text.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using testing::EntryKind;
using test_support::HttpAnswer;
using testing::make_tar_gz;
using testing::MinisignKey;
using test_support::read_text;
using testing::TarEntry;
using test_support::TempDir;
using test_support::TestHttpServer;
using test_support::write_text;

// What the URL template in reset_context expands to for shell 1.2.55; the version here and the one
// given to the context must change together.
constexpr const char* kManifestPath = "/tarnwick/ota/1.2.55/manifest.json";
constexpr const char* kArchivePath = "/bundles/web.tar.gz";

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex_digest(digest);
}

// Bytes that gzip cannot shrink, so the archive keeps a known size.
std::string noise(std::size_t size, unsigned seed) {
  // The fixed seed gives the same bytes on each run, so archive sizes and chunk counts stay
  // repeatable.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Names start with "./" and the root folder has its own entry, so tests using this archive also
// cover that spelling. Another index text gives another digest.
std::string bundle_archive(const std::string& index = "<p>bundle</p>") {
  return make_tar_gz({{"./", EntryKind::kFolder},
                      {"./index.html", EntryKind::kFile, index},
                      {"./assets/app.js", EntryKind::kFile, "console.log(1)"}});
}

// What the manifest says about an archive. Size and sha256 left unset are taken from the real
// archive by publish, so a test sets just the field it wants to be wrong.
struct Offer {
  std::string version = "1.2.55+1";
  std::string extra;  // more manifest keys, each followed by a comma
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
};

// A progress event after parsing. Parsing into shell::Json puts the keys in alphabetical order, so
// the expected texts have "percent" before "total", unlike the direct output of progress_payload.
struct Event {
  std::string name;
  shell::Json payload;
};

// Each test gets its own folder, server and context; the key pair is shared by the whole suite.
class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_folder_ = new TempDir();
    key_ = new MinisignKey(keys_folder_->path());
  }
  static void TearDownTestSuite() {
    // The key goes before the folder it was created in.
    delete key_;
    delete keys_folder_;
  }

  Pipeline() { reset_context(); }

  // Replaces the context but keeps the folder and the server, so the state and bundles of an
  // earlier context stay visible to the next. It bypasses ota_setup, so no boot transaction runs.
  // Being a plain function pointer, the change can only be a lambda without captures.
  void reset_context(void (*change)(OtaConfig&) = nullptr) {
    OtaConfig config = default_config();
    config.enabled = true;
    config.manifest_url_template = server_.url() + "/tarnwick/ota/{shell}/manifest.json";
    config.public_keys = {key_->public_key_base64()};
    config.store_dir = dir_.path() / "ota";
    config.native_api_version = 3;
    config.request_timeout = std::chrono::seconds(5);
    config.download_timeout = std::chrono::seconds(5);
    // Runs last so that it can override any value set above; store_dir must stay set, because the
    // next line dereferences it.
    if (change) change(config);
    context_ = std::make_unique<OtaContext>(config, OtaStore(*config.store_dir), *shell::parse_semver("1.2.55"));
  }

  // Publishes a signed manifest for `archive`, and the archive itself.
  void publish(const std::string& archive, const Offer& offer = {}) {
    // Doubled braces are literal ones in fmt. The extra keys come straight after the opening
    // brace, which is why each needs its own trailing comma. Values are pasted in without JSON
    // escaping.
    const std::string manifest = fmt::format(
        R"({{{} "version": "{}", "archive": {{"url": "{}{}", "sha256": "{}", "size": {}}}}})", offer.extra,
        offer.version, server_.url(), kArchivePath, offer.sha256.value_or(sha256_hex(archive)),
        offer.size.value_or(archive.size()));
    publish_manifest(manifest);
    server_.answer(kArchivePath, HttpAnswer{200, archive});
  }
  void publish_manifest(const std::string& manifest) {
    // Kept so that a test can serve the same signed bytes from another path.
    last_manifest_ = manifest;
    server_.answer(kManifestPath, HttpAnswer{200, manifest});
    // The signature covers the exact text served, padding included, so a test that changes the
    // manifest has to publish it again through here.
    server_.answer(std::string(kManifestPath) + ".sig", HttpAnswer{200, key_->sign(manifest)});
  }

  shell::Result<shell::OrderedJson> check() { return run_check(*context_); }
  shell::Result<shell::OrderedJson> download() {
    const EventSink sink = [this](std::string_view name, std::string payload) {
      // ConcurrentDownloadsSerialise calls download from two threads, which share events_. Tests
      // read the list without the lock, after their downloads have returned.
      std::lock_guard lock(events_mutex_);
      events_.push_back({std::string(name), shell::Json::parse(payload)});
    };
    return run_download(*context_, &sink);
  }

  // A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed but
  // runs on.
  void write_state(const State& state) { ASSERT_TRUE(context_->store.save_state(state)); }
  std::string state_text() const {
    const fs::path path = context_->store.state_path();
    // A missing file gets a text of its own, so a comparison also notices when state.json appears
    // or disappears.
    return fs::exists(path) ? read_text(path) : "(none)";
  }
  bool staging_is_empty() const {
    const fs::path staging = context_->store.root() / "staging";
    // The staging folder may not have been created yet, which counts as empty.
    return !fs::exists(staging) || fs::is_empty(staging);
  }

  static TempDir* keys_folder_;
  static MinisignKey* key_;
  // Members are destroyed in reverse order, so the context goes before the server and the folder
  // it uses.
  TempDir dir_;
  TestHttpServer server_;
  std::unique_ptr<OtaContext> context_;
  std::string last_manifest_;
  std::mutex events_mutex_;
  std::vector<Event> events_;
};

// Null until SetUpTestSuite runs; the fixture's constructor already reads the key.
TempDir* Pipeline::keys_folder_ = nullptr;
MinisignKey* Pipeline::key_ = nullptr;

TEST_F(Pipeline, SwitchedOffTouchesNothing) {
  reset_context([](OtaConfig& config) { config.enabled = false; });
  // A valid offer is published so that the "disabled" answer can come only from the switch and not
  // from a lack of updates.
  publish(bundle_archive());
  for (auto answer : {check(), download()}) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"status":"disabled"})");
  }
  EXPECT_TRUE(server_.requests().empty());
  // Not even the store folder may be created while updates are off.
  EXPECT_FALSE(fs::exists(context_->store.root()));
}

TEST_F(Pipeline, AvailableOfferCarriesTheManifest) {
  const std::string archive = bundle_archive();
  // The revision is written as "r2" and must come back as "+2". Keys left out of the manifest come
  // back as null, or as "0.0.0" for minShellVersion.
  publish(archive, {.version = "1.2.55+r2", .extra = R"("notes": "new", "nativeApiVersion": 3,)"});
  auto answer = check();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->dump(),
            fmt::format(R"({{"status":"available","manifest":{{"runtimeVersion":null,"version":"1.2.55+2",)"
                        R"("minShellVersion":"0.0.0","nativeApiVersion":3,"createdAt":null,"notes":"new",)"
                        R"("archive":{{"url":"{}{}","sha256":"{}","size":{}}}}},"currentVersion":"1.2.55"}})",
                        server_.url(), kArchivePath, sha256_hex(archive), archive.size()));
  const auto requests = server_.requests();
  // A check makes exactly two requests, manifest then signature, and never asks for the archive.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kManifestPath);
  EXPECT_EQ(requests[1].path, std::string(kManifestPath) + ".sig");
  EXPECT_EQ(requests[0].header("User-Agent"), "tarnwick-plugin-ota/0.1.0");
}

// One row of the table below: the stored state and the offer that meet, and the exact answer
// expected.
struct Classification {
  const char* label;
  Offer offer;
  State state;
  const char* answer;
};

TEST_F(Pipeline, ClassifiesTheOffer) {
  const std::string archive = bundle_archive();
  const std::string digest = sha256_hex(archive);
  const ResourceVersion v2{1, 2, 55, 2};
  State active_v2;
  // The digest differs from the offered one, so the equal version alone has to make the answer
  // "upToDate".
  active_v2.active = BundleRef{v2, "other", 1};
  State watermark;
  // Revision 5 was seen before, so an offer of revision 2 is refused although nothing is active
  // and the current version is still the built-in one.
  watermark.max_seen = ResourceVersion{1, 2, 55, 5};
  State blacklisted;
  // The blacklist holds archive digests, not versions; it matches because the cases all publish
  // the same archive.
  blacklisted.failed = {digest};
  State pending;
  // Version and digest both equal the offer. No folder for bundle 4 is created, so the check has
  // to answer from the recorded state.
  pending.pending = BundleRef{v2, digest, 4};

  // The "other runtime" row has a matching version base, so its runtimeVersion key must decide. In
  // "program too old", 1.2.56-beta is a pre-release of 1.2.56 but still ranks above 1.2.55.
  const Classification cases[] = {
      {"older base", {.version = "1.2.54+3"}, State{},
       R"({"status":"runtimeMismatch","expected":"1.2.55","actual":"1.2.54"})"},
      {"other runtime", {.version = "1.2.55+3", .extra = R"("runtimeVersion": "1.2.56",)"}, State{},
       R"({"status":"runtimeMismatch","expected":"1.2.55","actual":"1.2.56"})"},
      {"same as active", {.version = "1.2.55+2"}, active_v2,
       R"({"status":"upToDate","offered":"1.2.55+2","current":"1.2.55+2"})"},
      {"the built-in version itself", {.version = "1.2.55"}, State{},
       R"({"status":"upToDate","offered":"1.2.55","current":"1.2.55"})"},
      {"under the watermark", {.version = "1.2.55+2"}, watermark,
       R"({"status":"upToDate","offered":"1.2.55+2","current":"1.2.55"})"},
      {"rolled back before", {.version = "1.2.55+2"}, blacklisted, R"({"status":"blacklisted","version":"1.2.55+2"})"},
      {"program too old", {.version = "1.2.55+2", .extra = R"("minShellVersion": "1.2.56-beta",)"}, State{},
       R"({"status":"shellTooOld","required":"1.2.56-beta","shell":"1.2.55"})"},
      {"native contract too old", {.version = "1.2.55+2", .extra = R"("nativeApiVersion": 4,)"}, State{},
       R"({"status":"nativeApiTooOld","required":4,"current":3})"},
      {"already pending", {.version = "1.2.55+2"}, pending, R"({"status":"alreadyStaged","version":"1.2.55+2"})"},
  };
  for (const Classification& classification : cases) {
    // The whole state is overwritten for each row, so rows do not influence each other.
    write_state(classification.state);
    publish(archive, classification.offer);
    auto answer = check();
    ASSERT_TRUE(answer) << classification.label << ": " << answer.error().message;
    EXPECT_EQ(answer->dump(), classification.answer) << classification.label;
  }
}

TEST_F(Pipeline, ManifestSizeLimit) {
  const std::string base = R"({"version": "1.2.55+1", "archive": {"url": "https://h/a", "sha256": ")" +
                           std::string(64, 'a') + R"(", "size": 1}})";
  // Trailing spaces are valid JSON, so the manifest can be padded to exactly 1048576 bytes, the
  // largest size accepted. The archive URL is never contacted, since only check is called.
  const std::string exact = base + std::string(1048576 - base.size(), ' ');
  publish_manifest(exact);
  auto accepted = check();
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ((*accepted)["status"], "available");

  // One byte more, correctly signed again, so that only the size can be the cause of the refusal.
  publish_manifest(exact + " ");
  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "HTTP 请求失败: 响应超过上限 1048576 字节");
}

TEST_F(Pipeline, HttpFailures) {
  publish(bundle_archive());
  // The manifest itself still arrives; a missing signature alone must fail the check.
  server_.answer(std::string(kManifestPath) + ".sig", HttpAnswer{404, "missing"});
  auto missing_signature = check();
  ASSERT_FALSE(missing_signature);
  EXPECT_EQ(missing_signature.error().message, "HTTP 请求失败: HTTP 404");

  server_.answer(kManifestPath, HttpAnswer{500, "down"});
  auto broken = check();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "HTTP 请求失败: HTTP 500");

  // Nothing is expected to listen on port 1, so the connection itself fails. Only the prefix is
  // compared, as the rest depends on the HTTP library and the system.
  reset_context([](OtaConfig& config) { config.manifest_url_template = "http://127.0.0.1:1/{shell}/m.json"; });
  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("HTTP 请求失败: ")) << refused.error().message;
}

TEST_F(Pipeline, RedirectsAreFollowed) {
  publish(bundle_archive());
  // The signature is published only beside the original path, so it has to be fetched from there
  // and must still match the redirected manifest.
  server_.answer("/moved.json", HttpAnswer{200, last_manifest_});
  server_.answer(kManifestPath, HttpAnswer{302, "", true, {{"Location", "/moved.json"}}});
  EXPECT_TRUE(check());
}

TEST_F(Pipeline, TimeOutWhileReadingIsAnIoError) {
  reset_context([](OtaConfig& config) { config.request_timeout = std::chrono::milliseconds(300); });
  publish(bundle_archive());
  // The answer is held back for 1500 ms against a limit of 300 ms, so the time runs out during the
  // request.
  server_.answer(kManifestPath, HttpAnswer{200, "{}", true, {}, std::chrono::milliseconds(1500)});
  auto answer = check();
  ASSERT_FALSE(answer);
  // This failure must not carry the prefix that HTTP status and connection errors have.
  EXPECT_FALSE(answer.error().message.starts_with("HTTP 请求失败")) << answer.error().message;
  // Leaves out the first letter so that both "Timeout" and "timeout" match.
  EXPECT_NE(answer.error().message.find("imeout"), std::string::npos) << answer.error().message;
}

TEST_F(Pipeline, DownloadStagesThenAnswersAlreadyStaged) {
  // 150,000 bytes of noise keep the archive above two 64 KiB chunks, so that full chunks and a
  // partial one both occur.
  std::vector<TarEntry> entries{{"index.html", EntryKind::kFile, "<p>new</p>"},
                                {"assets/big.bin", EntryKind::kFile, noise(150'000, 1)}};
  const std::string archive = make_tar_gz(entries);
  publish(archive);
  auto staged = download();
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(staged->dump(), R"({"status":"staged","version":"1.2.55+1","seq":1})");
  EXPECT_EQ(read_text(context_->store.bundle_dir(1) / "index.html"), "<p>new</p>");
  EXPECT_EQ(read_text(context_->store.bundle_dir(1) / "assets" / "big.bin"), entries[1].content);
  EXPECT_TRUE(staging_is_empty());
  // The pending record must hold the offered version, the archive's digest and the number of the
  // bundle folder.
  EXPECT_EQ(context_->store.load_state().pending, (BundleRef{ResourceVersion{1, 2, 55, 1}, sha256_hex(archive), 1}));

  // One event per 64 KiB chunk, the last one partial.
  const std::uint64_t size = archive.size();
  // Division rounded up: an archive of 150,300 bytes, for example, gives 3 events, at 43, 87 and
  // 100 percent.
  ASSERT_EQ(events_.size(), (size + 65535) / 65536);
  for (std::size_t i = 0; i < events_.size(); ++i) {
    // The last chunk is partial, so the running total is capped at the archive size.
    const std::uint64_t downloaded = std::min<std::uint64_t>(size, (i + 1) * 65536);
    EXPECT_EQ(events_[i].name, "ota://progress");
    EXPECT_EQ(events_[i].payload.dump(),
              fmt::format(R"({{"downloaded":{},"percent":{},"total":{}}})", downloaded, downloaded * 100 / size, size));
  }

  auto again = download();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->dump(), R"({"status":"alreadyStaged","version":"1.2.55+1"})");
  // The second call must not have created a bundle 2.
  EXPECT_EQ(context_->store.list_bundle_seqs(), (std::set<std::uint64_t>{1}));
}

TEST_F(Pipeline, ConcurrentDownloadsSerialise) {
  publish(bundle_archive());
  // Only a placeholder until the thread assigns the real answer; it may be read only after the
  // join.
  shell::Result<shell::OrderedJson> first = shell::Error{};
  std::thread other([&] { first = download(); });
  auto second = download();
  other.join();
  ASSERT_TRUE(first && second);
  // Either thread may win, so the answers are compared without regard to order. The later one
  // finds the bundle already pending and adds no second folder.
  std::multiset<std::string> statuses{(*first)["status"], (*second)["status"]};
  EXPECT_EQ(statuses, (std::multiset<std::string>{"alreadyStaged", "staged"}));
  EXPECT_EQ(context_->store.list_bundle_seqs(), (std::set<std::uint64_t>{1}));
}

// One row of the table below; unset Offer fields describe the row's own archive correctly.
struct DownloadFailure {
  const char* label;
  std::string archive;
  Offer offer;
  const char* message;  // whole text, or its start when it ends in ": "
};

// Each row breaks one thing: the declared size, the digest, an entry's path or type, the contents,
// or the archive format. After each, staging, bundles and state.json must be as before.
TEST_F(Pipeline, FailedDownloadsLeaveNoTrace) {
  const std::string good = bundle_archive();
  const std::string other = bundle_archive("<p>other</p>");
  const DownloadFailure cases[] = {
      {"size field wrong, content matching the digest", good, {.size = good.size() + 1},
       "文件校验失败: archive 大小不符: 期望 {size+1}，实际 {size}"},
      {"digest wrong", good, {.sha256 = sha256_hex(other)}, "文件校验失败: archive sha256 不符"},
      {"parent path entry", make_tar_gz({{"index.html", EntryKind::kFile, "i"}, {"../evil.js", EntryKind::kFile, "x"}}),
       {}, "解压失败: bundle 含不安全路径: ../evil.js"},
      {"drive path entry", make_tar_gz({{"index.html", EntryKind::kFile, "i"}, {"C:/evil.js", EntryKind::kFile, "x"}}),
       {}, "解压失败: bundle 含不安全路径: C:/evil.js"},
      {"link entry", make_tar_gz({{"index.html", EntryKind::kFile, "i"}, {"l", EntryKind::kSymlink, "/"}}), {},
       "解压失败: bundle 含非普通文件: l (symbolic link)"},
      {"no index page", make_tar_gz({{"dist/index.html", EntryKind::kFile, "i"}}), {},
       "解压失败: bundle 缺少 index.html"},
      {"not an archive", "plain text, no gzip", {}, "解压失败: 读取 tar 失败: "},
  };
  State before;
  // Gives state.json some content to compare against. Revision 0 stays below the offered revision
  // 1, so the watermark does not turn the offer away.
  before.max_seen = ResourceVersion{1, 2, 55, 0};
  write_state(before);
  const std::string text = state_text();
  for (const DownloadFailure& failure : cases) {
    publish(failure.archive, failure.offer);
    auto answer = download();
    ASSERT_FALSE(answer) << failure.label;
    std::string expected = failure.message;
    const std::string size = std::to_string(failure.archive.size());
    // Archive sizes are known only at run time, so the table holds placeholders: 8 characters for
    // "{size+1}" and 6 for "{size}".
    if (auto at = expected.find("{size+1}"); at != std::string::npos) {
      expected.replace(at, 8, std::to_string(failure.archive.size() + 1));
    }
    if (auto at = expected.find("{size}"); at != std::string::npos) expected.replace(at, 6, size);
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(answer.error().message.starts_with(expected)) << failure.label << ": " << answer.error().message;
    } else {
      EXPECT_EQ(answer.error().message, expected) << failure.label;
    }
    EXPECT_TRUE(staging_is_empty()) << failure.label;
    EXPECT_TRUE(context_->store.list_bundle_seqs().empty()) << failure.label;
    EXPECT_EQ(state_text(), text) << failure.label;
  }
  // The first two rows failed with this same archive, so staging it now also shows that a failed
  // download does not blacklist its digest.
  publish(good);
  auto staged = download();
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ((*staged)["seq"], 1) << "a failed attempt does not use up its number";
}

TEST_F(Pipeline, ArchiveLimits) {
  // 3000 bytes of noise stay above the limit of 2000 even after compression.
  const std::string archive = make_tar_gz({{"index.html", EntryKind::kFile, noise(3000, 2)}});
  reset_context([](OtaConfig& config) { config.max_archive_bytes = 2000; });

  publish(archive);
  auto declared = download();
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error().message,
            fmt::format("文件校验失败: archive 声明的 Content-Length {} 超过上限 2000", archive.size()));
  // The declared length is refused before any body byte is reported as progress.
  EXPECT_TRUE(events_.empty());

  // The last field set to false leaves out Content-Length, so the limit can be noticed only while
  // the bytes arrive.
  server_.answer(kArchivePath, HttpAnswer{200, archive, false});
  auto streamed = download();
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().message, "文件校验失败: archive 超过上限 2000 字节");
  EXPECT_TRUE(staging_is_empty());

  // Back to the default limit, with the same store; the refused attempts must not stand in the
  // way.
  reset_context();
  // The attempt cut off while streaming may have reported progress already.
  events_.clear();
  server_.answer(kArchivePath, HttpAnswer{200, archive, false});
  auto unlabelled = download();
  ASSERT_TRUE(unlabelled) << unlabelled.error().message;
  ASSERT_EQ(events_.size(), 1u);
  // Without a declared length the total is 0 and the percentage null, although the manifest gives
  // a size.
  EXPECT_EQ(events_[0].payload.dump(), fmt::format(R"({{"downloaded":{},"percent":null,"total":0}})", archive.size()));
}

TEST_F(Pipeline, MissingArchiveIsAnHttpFailure) {
  publish(bundle_archive());
  // The manifest and signature stay good, so the check passes and the failure arises in the
  // download step.
  server_.answer(kArchivePath, HttpAnswer{404, "gone"});
  auto answer = download();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "HTTP 请求失败: HTTP 404");
  EXPECT_TRUE(staging_is_empty());
}

// Percentages round down, so 199 of 200 is 99, and stop at 100 when more arrives than was
// declared. In the last case the multiplication by 100 has to stop at the 64-bit maximum, which
// gives 1; wrapping round would give 0.
TEST(ProgressPayload, PercentOfTheDeclaredLength) {
  EXPECT_EQ(progress_payload(50, 200).dump(), R"({"downloaded":50,"total":200,"percent":25})");
  EXPECT_EQ(progress_payload(199, 200).dump(), R"({"downloaded":199,"total":200,"percent":99})");
  EXPECT_EQ(progress_payload(300, 200).dump(), R"({"downloaded":300,"total":200,"percent":100})");
  EXPECT_EQ(progress_payload(50, 0).dump(), R"({"downloaded":50,"total":0,"percent":null})");
  EXPECT_EQ(progress_payload(UINT64_MAX, UINT64_MAX).dump(),
            R"({"downloaded":18446744073709551615,"total":18446744073709551615,"percent":1})");
}

}  // namespace
}  // namespace ota
