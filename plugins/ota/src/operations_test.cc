/*
 * Drives the commands through the real set-up and a real store in a temporary folder, with
 * in-memory assets as the built-in files. Most tests write bundle files and a state by hand, start
 * the plug-in, then compare JSON answers, served text and the state file. Bundles come from the
 * helpers and not from a download, so no update host is needed. The state must be on disk before
 * start(), because an enabled set-up makes its launch decision there.
 */
#include "operations.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ota/plugin.h"
#include "shell/semver.h"
#include "setup.h"
#include "testing/log_capture.h"
#include "testing/map_assets.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::MapAssets;
using test_support::read_text;
using test_support::TempDir;
using testing::text_of;
using test_support::write_text;

// The test bundles share this base version and differ from it only in the revision, since a bundle
// belongs to one program version.
const shell::SemVer kProgram{1, 2, 55, "", ""};

// The hash is just the seq as 64 hex digits, so seq 1 gives sixty-three zeros and a 1. Bundles
// with different seqs thus never share a hash.
BundleRef bundle(std::uint64_t seq, std::uint32_t revision) {
  return BundleRef{ResourceVersion{1, 2, 55, revision}, fmt::format("{:064x}", seq), seq};
}

// The program's start-up in miniature: built-in files, the overlay in front,
// then the plug-in's set-up with this edition's settings.
class Operations : public ::testing::Test {
 protected:
  // The built-in assets must be in place before start(), which wraps whatever the context holds at
  // that moment.
  Operations() {
    context_.assets = std::make_unique<MapAssets>(
        std::map<std::string, std::string, std::less<>>{{"/index.html", "built-in"}, {"/assets/app.js", "built-in app"}});
  }

  // Leaves `enabled` at its default, which is off in this edition; tests that need a launch
  // decision switch it on themselves.
  OtaConfig edition_config() {
    OtaConfig config = default_config();
    config.manifest_url_template = "https://updates.example/tarnwick/ota/{shell}/manifest.json";
    config.public_keys = {"key"};
    config.native_api_version = 3;
    return config;
  }

  // Wrapping comes first, so that assets are already read through the overlay when set-up chooses
  // what to serve. The result is null when set-up fails.
  std::shared_ptr<OtaContext> start(OtaConfig config) {
    return run_ota_setup(wrap_context_assets(context_, std::move(config)), kProgram, data_dir_);
  }

  // Writes straight into the final bundle folder, bypassing staging and verification. The state is
  // left alone, so the bundle stays unknown until write_state() names it.
  void add_bundle(std::uint64_t seq, const std::string& index) {
    write_text(store_.bundle_dir(seq) / "index.html", index);
    write_text(store_.bundle_dir(seq) / "assets" / "app.js", "bundle app");
  }
  // A failed ASSERT returns only from this helper; the calling test is marked as failed but runs
  // on.
  void write_state(const State& state) { ASSERT_TRUE(store_.save_state(state)); }
  std::string served(std::string_view key) const { return text_of(context_.assets->get(key)); }

  TempDir dir_;
  // Member order matters here: the data folder is built from dir_, and store_ from the data
  // folder. store_ is a second object on the same root as the plug-in's own store, so the tests
  // see what really reached the disk.
  fs::path data_dir_ = dir_.path() / "com.morvelan.tarnwick";
  OtaStore store_{data_dir_ / "ota"};
  shell::Context context_;
  std::vector<std::pair<std::string, std::string>> events_;
  EventSink sink_ = [this](std::string_view event, std::string payload) {
    events_.emplace_back(std::string(event), std::move(payload));
  };
};

TEST_F(Operations, ThisEditionsSixAnswers) {
  // With updates off, check and download answer before building an HTTP client, so the example
  // address is never contacted.
  auto ota = start(edition_config());
  ASSERT_TRUE(ota);
  EXPECT_FALSE(fs::exists(store_.root())) << "set-up neither reads nor writes the store";
  EXPECT_EQ(served("/index.html"), "built-in");

  EXPECT_EQ(run_check(*ota)->dump(), R"({"status":"disabled"})");
  EXPECT_EQ(run_download(*ota, &sink_)->dump(), R"({"status":"disabled"})");
  EXPECT_EQ(run_current(*ota)->dump(),
            R"({"source":"embedded","version":null,"shellVersion":"1.2.55","nativeApiVersion":3,"seq":null,)"
            R"("booting":false})");
  EXPECT_EQ(run_apply(*ota)->dump(), R"({"status":"nothing"})");
  EXPECT_FALSE(fs::exists(store_.state_path())) << "nothing to apply writes nothing";

  // Unlike apply, notify_ready leaves a state file behind even with nothing to confirm: the
  // default State.
  EXPECT_EQ(run_notify_ready(*ota)->dump(), R"({"status":"embedded"})");
  EXPECT_EQ(read_text(store_.state_path()), write_state_json(State{}));

  auto reset = run_reset(*ota, &sink_);
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->is_null());
  State fresh;
  // Reset sets the watermark to 1.2.55 with revision 0, which the state written just before did
  // not have.
  fresh.max_seen = ResourceVersion{1, 2, 55, 0};
  EXPECT_EQ(read_text(store_.state_path()), write_state_json(fresh));
  // Just one event in total: the disabled download sent no progress to the same sink.
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, std::string>>{{"ota://reset", "null"}}));
  EXPECT_EQ(served("/index.html"), "built-in");
}

// Follows one bundle through its whole life: pending, applied and on trial (booting true),
// committed by the first notify_ready (booting false), and dropped by reset. The second
// notify_ready must be harmless and answer alreadyCommitted.
TEST_F(Operations, PendingBundleIsAppliedAndServedInFront) {
  add_bundle(1, "bundle index");
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  auto ota = start(edition_config());
  ASSERT_TRUE(ota);
  EXPECT_EQ(served("/index.html"), "built-in") << "switched off, no bundle is chosen at launch";

  EXPECT_EQ(run_apply(*ota)->dump(), R"({"status":"applied","version":"1.2.55+1","seq":1})");
  EXPECT_EQ(served("/index.html"), "bundle index");
  EXPECT_EQ(served("/assets/app.js"), "bundle app");
  EXPECT_EQ(run_current(*ota)->dump(),
            R"({"source":"ota","version":"1.2.55+1","shellVersion":"1.2.55","nativeApiVersion":3,"seq":1,)"
            R"("booting":true})");

  EXPECT_EQ(run_notify_ready(*ota)->dump(), R"({"status":"committed","version":"1.2.55+1","seq":1})");
  EXPECT_EQ(run_notify_ready(*ota)->dump(), R"({"status":"alreadyCommitted","version":"1.2.55+1","seq":1})");
  EXPECT_EQ(served("/index.html"), "bundle index");
  EXPECT_EQ(run_current(*ota)->dump(),
            R"({"source":"ota","version":"1.2.55+1","shellVersion":"1.2.55","nativeApiVersion":3,"seq":1,)"
            R"("booting":false})");

  ASSERT_TRUE(run_reset(*ota, &sink_));
  EXPECT_EQ(served("/index.html"), "built-in");
  EXPECT_EQ(run_current(*ota)->dump(),
            R"({"source":"embedded","version":null,"shellVersion":"1.2.55","nativeApiVersion":3,"seq":null,)"
            R"("booting":false})");
}

TEST_F(Operations, ARelaunchServingTheBuiltInFilesCommitsNothing) {
  add_bundle(1, "bundle index");
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  {
    // The inner scope ends this instance before the relaunch, which could not own the store while
    // the first one still held it.
    auto ota = start(edition_config());
    ASSERT_TRUE(ota);
    EXPECT_EQ(run_apply(*ota)->dump(), R"({"status":"applied","version":"1.2.55+1","seq":1})");
  }
  const std::string applied = read_text(store_.state_path());

  // The next launch makes no launch decision in this edition: built-in files.
  shell::Context relaunched;
  // A new context plays the relaunched process; reusing context_ would keep the overlay that
  // already points at the bundle.
  relaunched.assets = std::make_unique<MapAssets>(std::map<std::string, std::string, std::less<>>{{"/index.html", "built-in"}});
  auto ota = run_ota_setup(wrap_context_assets(relaunched, edition_config()), kProgram, data_dir_);
  ASSERT_TRUE(ota);
  EXPECT_EQ(text_of(relaunched.assets->get("/index.html")), "built-in");
  EXPECT_EQ(run_notify_ready(*ota)->dump(), R"({"status":"embedded"})");
  EXPECT_EQ(read_text(store_.state_path()), applied) << "no commit, no raised watermark";
  // The answer describes the stored state, so it says `ota` and still booting although the
  // built-in files are served. The trial stays open instead of being confirmed by a page that did
  // not come from the bundle.
  EXPECT_EQ(run_current(*ota)->dump(),
            R"({"source":"ota","version":"1.2.55+1","shellVersion":"1.2.55","nativeApiVersion":3,"seq":1,)"
            R"("booting":true})");
}

// The sink tries the lock from inside the event. That succeeds only because run_reset has left its
// locked scope by then; the sink must unlock again or later commands would block.
TEST_F(Operations, ResetEventLeavesTheLockFree) {
  auto ota = start(edition_config());
  ASSERT_TRUE(ota);
  bool lock_was_free = false;
  const EventSink sink = [&](std::string_view, std::string) {
    lock_was_free = ota->operation_lock.try_lock();
    if (lock_was_free) ota->operation_lock.unlock();
  };
  ASSERT_TRUE(run_reset(*ota, &sink));
  EXPECT_TRUE(lock_was_free);
}

TEST_F(Operations, LaunchDecisionWhenSwitchedOn) {
  add_bundle(1, "bundle index");
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  // Must exist before start(), since the messages looked for are logged during set-up.
  LogCapture logs;
  OtaConfig config = edition_config();
  config.enabled = true;
  auto ota = start(config);
  ASSERT_TRUE(ota);
  // Set-up alone brought the pending bundle into service; no apply command was run.
  EXPECT_EQ(served("/index.html"), "bundle index");
  EXPECT_EQ(logs.find(LogLevel::kInfo, "ota: 本次服务 bundle v1.2.55+1（seq 1）").size(), 1u);
  // The launch also recorded the bundle as on trial, so it still needs a notify_ready to be kept.
  EXPECT_EQ(store_.load_state().booting, bundle(1, 1));
}

TEST_F(Operations, UnconfirmedTrialIsRolledBackAtTheNextLaunch) {
  add_bundle(1, "bundle index");
  State state;
  // Active and booting name the same bundle: it was started once and never confirmed. With no
  // earlier bundle in the state, rolling back means the built-in files, and the failed bundle's
  // folder is deleted.
  state.active = bundle(1, 1);
  state.booting = bundle(1, 1);
  state.max_seen = ResourceVersion{1, 2, 55, 0};
  write_state(state);
  LogCapture logs;
  OtaConfig config = edition_config();
  config.enabled = true;
  auto ota = start(config);
  ASSERT_TRUE(ota);
  EXPECT_EQ(served("/index.html"), "built-in");
  EXPECT_EQ(logs.find(LogLevel::kWarn, "ota: bundle v1.2.55+1 未确认，已回滚到上一个可用版本").size(), 1u);
  EXPECT_EQ(logs.find(LogLevel::kInfo, "ota: 本次服务内置资源").size(), 1u);
  EXPECT_FALSE(fs::exists(store_.bundle_dir(1)));
}

// A second launch initialises the plug-in before it hands over to the running
// instance and exits; it must not touch what the running instance serves.
TEST_F(Operations, SecondLaunchLeavesTheRunningInstancesStoreAlone) {
  add_bundle(1, "bundle index");
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  OtaConfig config = edition_config();
  config.enabled = true;
  auto running = start(config);
  // The rest of the test depends on this instance really holding the store; otherwise the second
  // launch would be free to take it.
  ASSERT_TRUE(running && running->store_lock);
  const std::string state_in_use = read_text(store_.state_path());

  // A real second process is used, so ownership is tested between processes and not just between
  // two objects in one.
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    shell::Context context;
    auto launched = run_ota_setup(wrap_context_assets(context, config), kProgram, data_dir_);
    // Set-up still succeeds without the store: it returns a context that holds no lock and serves
    // no bundle.
    const bool left_alone = launched && !launched->store_lock && !launched->served_root->get();
    // Confirming must fail here, or the second process would commit a trial that belongs to the
    // running one.
    const bool refused = launched && !run_notify_ready(*launched);
    // Leaves without destructors or test reporting, so the child does not delete the shared
    // temporary folder. Its verdict travels in the exit code, 0 for success.
    _exit(left_alone && refused ? 0 : 1);
  }
  int status = 0;
  // Waiting first makes sure that the second launch has finished before the files are compared.
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(store_.state_path()), state_in_use) << "no rollback by the second launch";
  EXPECT_TRUE(fs::exists(store_.bundle_dir(1) / "index.html")) << "no collection by the second launch";
  EXPECT_EQ(served("/index.html"), "bundle index");

  EXPECT_EQ(run_notify_ready(*running)->dump(), R"({"status":"committed","version":"1.2.55+1","seq":1})");
}

TEST_F(Operations, StoreOwnedElsewhereRefusesChanges) {
  auto ota = start(edition_config());
  ASSERT_TRUE(ota);
  // Taking the lock works although the plug-in is already set up, because with updates off it
  // claims the store only when a command needs it.
  auto elsewhere = StoreLock::try_acquire(store_.root());
  ASSERT_TRUE(elsewhere);
  for (auto answer : {run_notify_ready(*ota), run_apply(*ota), run_reset(*ota, &sink_)}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              fmt::format("状态错误: OTA 存储正被另一个实例使用: {}", store_.root().string()));
  }
  // The refused reset returned before its event, so listeners are not told of a reset that did not
  // happen.
  EXPECT_TRUE(events_.empty());
  // Reading needs no ownership.
  EXPECT_TRUE(run_current(*ota));
  { StoreLock gone = std::move(*elsewhere); }
  // Ownership is tried anew for each command, so the same context works once the other lock has
  // been moved into `gone` and released.
  EXPECT_TRUE(run_notify_ready(*ota));
}

TEST_F(Operations, BadSettingsServeTheBuiltInFiles) {
  add_bundle(1, "bundle index");
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  const std::string before = read_text(store_.state_path());
  LogCapture logs;
  OtaConfig config = edition_config();
  config.enabled = true;
  // An empty template makes set-up fail before it touches the store. The program still starts on
  // its built-in files, the pending bundle stays pending, and one error is logged.
  config.manifest_url_template = "";
  EXPECT_FALSE(start(config));
  EXPECT_EQ(logs.find(LogLevel::kError, "ota: 初始化失败，本次服务内置资源: 清单无效: manifest_url_template 不能为空")
                .size(),
            1u);
  EXPECT_EQ(served("/index.html"), "built-in");
  EXPECT_EQ(read_text(store_.state_path()), before);
}

TEST_F(Operations, StoreRootComesFromTheSettingsOrTheDataFolder) {
  OtaConfig config = edition_config();
  // Calls ota_setup directly to see its error, which run_ota_setup only logs. With no store_dir
  // and an empty data folder there is nowhere to put the store.
  auto failed = ota_setup(config, kProgram, fs::path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Shell 错误: 无法确定应用数据目录");

  // An explicit store_dir wins and makes the data folder unnecessary; without it the root is `ota`
  // below the data folder.
  config.store_dir = dir_.path() / "elsewhere";
  auto configured = ota_setup(config, kProgram, fs::path());
  ASSERT_TRUE(configured);
  EXPECT_EQ((*configured)->store.root(), dir_.path() / "elsewhere");

  auto defaulted = ota_setup(edition_config(), kProgram, data_dir_);
  ASSERT_TRUE(defaulted);
  EXPECT_EQ((*defaulted)->store.root(), data_dir_ / "ota");
}

}  // namespace
}  // namespace ota
