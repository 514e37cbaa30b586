/*
 * Runs OtaStore against a real temporary directory: the text of the state file, its handling of
 * damaged input, the numbering and cleanup of bundle folders, and the transactions that take a
 * bundle from pending through trial to committed or blacklisted. A typical test writes a State and
 * some folders, calls one store method, then reads the disk back, so the checks cover what the
 * next launch would find as well as return values. The fixture holds the StoreLock that
 * set_pending and the transactions take as an argument. The largest test is a table of states and
 * folders before and after one event.
 */
#include "ota/store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ota/log.h"
#include "testing/log_capture.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Revision 0 prints without a suffix, as "1.2.55" in the error texts below. A bundle must be
// strictly above this version, so rev(1) is the lowest revision the tests can offer successfully.
constexpr ResourceVersion kEmbedded{1, 2, 55, 0};

ResourceVersion rev(std::uint32_t revision) { return ResourceVersion{1, 2, 55, revision}; }

// Bundle `seq` of version 1.2.55+`revision`, with a digest of its own.
BundleRef bundle(std::uint64_t seq, std::uint32_t revision) {
  // The digest is seq as 64 hex digits, so seq 2 gives 63 zeros and a 2. It depends on seq alone:
  // bundle(3, 1) and bundle(3, 3) share a digest, and tests that need seq and digest to differ
  // overwrite one of them.
  return BundleRef{rev(revision), fmt::format("{:064x}", seq), seq};
}

class Store : public ::testing::Test {
 protected:
  Store() : store_(dir_.path() / "ota"), lock_(StoreLock::try_acquire(store_.root()).value()) {}

  // The fixed content "<p>" lets the promotion test tell an untouched folder from one replaced by
  // staged files.
  void add_folders(const std::set<std::uint64_t>& seqs) {
    for (std::uint64_t seq : seqs) write_text(store_.bundle_dir(seq) / "index.html", "<p>");
  }
  // ASSERT_TRUE returns from the enclosing function, which must therefore return void. A failed
  // save is recorded and ends this helper, while the calling test goes on.
  void write_state(const State& state) { ASSERT_TRUE(store_.save_state(state)); }
  // Parses the file directly instead of calling load_state, because load_state turns a damaged
  // file into State{} and would hide a bad save. Here a parse error fails the test before the
  // default is returned.
  State saved_state() const {
    auto state = read_state_json(read_text(store_.state_path()));
    EXPECT_TRUE(state) << state.error().message;
    return state ? *state : State{};
  }

  // The declaration order is needed: store_ is built from dir_.path() and lock_ from
  // store_.root(). Destruction runs backwards, so the lock goes before the temporary directory
  // does.
  TempDir dir_;
  OtaStore store_;
  StoreLock lock_;
};

// Pins the exact text: key order, two-space indent, null for absent bundles and no newline at the
// end. The digests go in as "bb", "aa" and come out sorted, so equal states give equal text, which
// later tests rely on when they compare files.
TEST_F(Store, WritesThePrettyLayout) {
  State state;
  state.active = bundle(2, 3);
  state.failed = {"bb", "aa"};
  state.max_seen = rev(3);
  state.boot_attempts = 1;
  write_state(state);
  EXPECT_EQ(read_text(store_.state_path()),
            "{\n"
            "  \"active\": {\n"
            "    \"version\": \"1.2.55+3\",\n"
            "    \"sha256\": \"0000000000000000000000000000000000000000000000000000000000000002\",\n"
            "    \"seq\": 2\n"
            "  },\n"
            "  \"previous\": null,\n"
            "  \"booting\": null,\n"
            "  \"pending\": null,\n"
            "  \"failed\": [\n"
            "    \"aa\",\n"
            "    \"bb\"\n"
            "  ],\n"
            "  \"maxSeen\": \"1.2.55+3\",\n"
            "  \"bootAttempts\": 1\n"
            "}");
  EXPECT_EQ(store_.load_state(), state);
  // The temporary name must be gone after a successful save. FailedSaveKeepsThePreviousFile blocks
  // this same name to make a save fail.
  EXPECT_FALSE(fs::exists(store_.root() / "state.json.tmp"));

  // An empty state still writes all seven keys, with [] for the empty set and 0 for the counter.
  write_state(State{});
  EXPECT_EQ(read_text(store_.state_path()),
            "{\n  \"active\": null,\n  \"previous\": null,\n  \"booting\": null,\n  \"pending\": null,\n"
            "  \"failed\": [],\n  \"maxSeen\": null,\n  \"bootAttempts\": 0\n}");
}

// A missing file is the normal case before the first save, so unlike a damaged or unreadable one
// it must not log anything.
TEST_F(Store, MissingFileIsTheDefaultStateSilently) {
  LogCapture logs;
  OtaStore nowhere(dir_.path() / "not" / "there");
  EXPECT_EQ(nowhere.load_state(), State{});
  EXPECT_TRUE(logs.records().empty());
  // Saving has to create both missing parent folders, "not" and "there", by itself.
  ASSERT_TRUE(nowhere.save_state(State{}));
  EXPECT_TRUE(fs::exists(dir_.path() / "not" / "there" / "state.json"));
}

TEST_F(Store, PartialFileTakesDefaultsAndCollapsesDuplicateDigests) {
  // Covers four allowances at once: "+r4" reads as revision 4, the repeated "b" collapses in the
  // set, the unknown key "extra" is ignored, and the absent keys keep their defaults.
  write_text(store_.state_path(), R"({"maxSeen": "1.2.55+r4", "failed": ["b", "a", "b"], "extra": {"x": 1}})");
  State expected;
  expected.max_seen = rev(4);
  expected.failed = {"a", "b"};
  EXPECT_EQ(store_.load_state(), expected);
}

TEST_F(Store, BrokenFilesAreTheDefaultStateWithAWarning) {
  // Each text breaks one rule: cut-off JSON, a repeated key at the top or inside a bundle, a
  // bundle without seq, a counter of 2^32 (one above the uint32 maximum), null or a string of the
  // wrong kind, a version with a pre-release tag, a negative seq, and an array instead of an
  // object. One bad field discards the whole file; nothing is salvaged from the rest.
  const char* broken[] = {
      "{\"active\": ",
      R"({"maxSeen": "1.2.55", "maxSeen": "1.2.56"})",
      R"({"active": {"version": "1.2.55+1", "sha256": "a"}})",
      R"({"active": {"version": "1.2.55+1", "sha256": "a", "seq": 1, "seq": 2}})",
      R"({"bootAttempts": 4294967296})",
      R"({"bootAttempts": null})",
      R"({"failed": "a"})",
      R"({"maxSeen": "1.2.55-rc.1"})",
      R"({"pending": {"version": "1.2.55+1", "sha256": "a", "seq": -1}})",
      "[]",
  };
  for (const char* text : broken) {
    // A new capture for each text keeps the count below at one warning per load.
    LogCapture logs;
    write_text(store_.state_path(), text);
    EXPECT_EQ(store_.load_state(), State{}) << text;
    // Only the start and end of the message are fixed. The parser's reason stands between the
    // brackets and differs from text to text.
    const auto warnings = logs.find(LogLevel::kWarn, "ota: state.json 损坏（");
    ASSERT_EQ(warnings.size(), 1u) << text;
    EXPECT_TRUE(warnings[0].message.ends_with("）；按空状态处理"));
    EXPECT_EQ(warnings[0].target, "ota::store");
  }
}

TEST_F(Store, UnreadableFileIsTheDefaultStateWithAWarning) {
  // A folder in place of the file makes the read fail although the path exists. This works even
  // when the tests run as root, where removed read permission would not stop the read.
  fs::create_directories(store_.state_path());
  LogCapture logs;
  EXPECT_EQ(store_.load_state(), State{});
  EXPECT_EQ(logs.find(LogLevel::kWarn, fmt::format("ota: 读取 {} 失败: ", store_.state_path().string())).size(), 1u);
}

TEST_F(Store, FailedSaveKeepsThePreviousFile) {
  State before;
  before.max_seen = rev(1);
  write_state(before);
  const std::string text = read_text(store_.state_path());
  fs::create_directories(store_.root() / "state.json.tmp");  // the temporary file cannot be created
  State after;
  after.max_seen = rev(2);
  auto saved = store_.save_state(after);
  ASSERT_FALSE(saved);
  // The error has to name the temporary file, which shows that the save stopped there, before
  // state.json was touched.
  EXPECT_NE(saved.error().message.find("state.json.tmp"), std::string::npos) << saved.error().message;
  EXPECT_EQ(read_text(store_.state_path()), text);
  EXPECT_EQ(store_.load_state(), before);
}

// The next number is one above the highest found in bundle folders and in the state. Folder 3 and
// pending 7 give 8; with an empty state folder 3 alone gives 4.
TEST_F(Store, NextSeqPassesEveryNumberInUse) {
  // With no folders and an empty state the numbering starts at 1.
  EXPECT_EQ(store_.next_seq(State{}), 1u);
  add_folders({3});
  // Staging folder 9 must not count, or the results below would be 10. The entries after it do not
  // count either: "seq-x" and "seq-" hold no number, and "seq-12" is a file.
  fs::create_directories(store_.staging_dir(9));
  fs::create_directories(store_.root() / "bundles" / "seq-x");
  fs::create_directories(store_.root() / "bundles" / "seq-");
  write_text(store_.root() / "bundles" / "seq-12", "a file, not a folder");
  State state;
  state.pending = bundle(7, 1);
  state.failed = {"ff"};
  EXPECT_EQ(store_.next_seq(state), 8u);
  EXPECT_EQ(store_.next_seq(State{}), 4u);
  EXPECT_EQ(store_.list_bundle_seqs(), (std::set<std::uint64_t>{3}));
}

// Bundles named by active, previous or pending stay, here 2, 1 and 4, while 3 and 5 are deleted.
// The staging folder goes as a whole, whatever numbers it holds.
TEST_F(Store, GarbageCollectionKeepsOnlyReferencedBundles) {
  add_folders({1, 2, 3, 4, 5});
  fs::create_directories(store_.staging_dir(6));
  State state;
  state.active = bundle(2, 2);
  state.previous = bundle(1, 1);
  state.pending = bundle(4, 4);
  store_.collect_garbage(state);
  EXPECT_EQ(store_.list_bundle_seqs(), (std::set<std::uint64_t>{1, 2, 4}));
  EXPECT_FALSE(fs::exists(store_.root() / "staging"));
}

// Promotion must never overwrite a bundle folder. With seq 2 taken it fails and the old "<p>"
// stays in place.
TEST_F(Store, PromotionRefusesAnExistingBundle) {
  add_folders({2});
  write_text(store_.staging_dir(2) / "index.html", "new");
  auto promoted = store_.promote_staging(2);
  ASSERT_FALSE(promoted);
  EXPECT_EQ(promoted.error().message,
            fmt::format("状态错误: bundle seq 2 已存在: {}", store_.bundle_dir(2).string()));
  EXPECT_EQ(read_text(store_.bundle_dir(2) / "index.html"), "<p>");

  // With seq 3 free the staged folder becomes the bundle folder: its content shows up there and
  // the staging path is gone.
  write_text(store_.staging_dir(3) / "index.html", "new");
  ASSERT_TRUE(store_.promote_staging(3));
  EXPECT_EQ(read_text(store_.bundle_dir(3) / "index.html"), "new");
  EXPECT_FALSE(fs::exists(store_.staging_dir(3)));
}

TEST_F(Store, FreshStagingDirEmptiesAnOldAttempt) {
  // The leftover sits one level down, so clearing has to be recursive. The folder itself must
  // exist again afterwards, ready to be filled.
  write_text(store_.staging_dir(4) / "left" / "over.js", "x");
  auto staging = store_.fresh_staging_dir(4);
  ASSERT_TRUE(staging);
  EXPECT_TRUE(fs::is_directory(*staging));
  EXPECT_TRUE(fs::is_empty(*staging));
}

struct PendingCase {
  const char* label;
  State before;
  BundleRef offered;
  const char* error;  // null: success
  // The value set_pending returns on success: true when the archive was already pending and
  // nothing was written, false when the offer was newly recorded. It is not looked at when error
  // is set.
  bool already = false;
};

TEST_F(Store, SetPendingChecksInOrder) {
  State high_watermark;
  // The offer has the same revision 5, which shows that a version equal to the watermark is
  // refused too.
  high_watermark.max_seen = rev(5);
  // The offer of revision 3 fails two checks, the watermark of revision 9 and the blacklisted
  // digest. The expected message therefore shows which check comes first.
  State blacklisted;
  blacklisted.failed = {bundle(3, 3).sha256};
  blacklisted.max_seen = rev(9);
  State same_pending;
  same_pending.pending = bundle(2, 3);
  // The pending entry has seq 1 and the offer seq 2, but both carry the same digest. The match is
  // by digest, and the unchanged file shows that the older seq is kept.
  same_pending.pending->seq = 1;
  // Active shares only the seq with the offer, and booting below shares only the digest. Either
  // match alone is enough for a refusal.
  State active_same_seq;
  active_same_seq.active = bundle(3, 1);
  active_same_seq.active->sha256 = "other";
  State booting_same_hash;
  booting_same_hash.booting = bundle(1, 1);
  booting_same_hash.booting->sha256 = bundle(3, 3).sha256;
  // This entry shares both seq 3 and the digest with the offer, yet the offer is accepted, because
  // previous takes no part in the check.
  State previous_same_seq;
  previous_same_seq.previous = bundle(3, 1);

  const PendingCase cases[] = {
      {"not above the built-in version", State{}, BundleRef{kEmbedded, "aa", 3},
       "版本错误: bundle 1.2.55 不高于内置版本 1.2.55"},
      {"not above the watermark", high_watermark, bundle(3, 5), "版本错误: bundle 1.2.55+5 不高于水位线 1.2.55+5"},
      {"the watermark is checked before the blacklist", blacklisted, bundle(3, 3), "版本错误: bundle 1.2.55+3 不高于水位线 1.2.55+9"},
      {"same archive already pending", same_pending, bundle(2, 3), nullptr, true},
      {"seq of the active bundle", active_same_seq, bundle(3, 3), "状态错误: bundle seq 3 / hash 已在状态中被引用"},
      {"archive of the booting bundle", booting_same_hash, bundle(3, 3),
       "状态错误: bundle seq 3 / hash 已在状态中被引用"},
      {"previous does not count", previous_same_seq, bundle(3, 3), nullptr, false},
  };
  for (const PendingCase& pending : cases) {
    write_state(pending.before);
    // The text is kept so that refused and already pending offers can be shown to leave the file
    // byte for byte as it was.
    const std::string text = read_text(store_.state_path());
    auto result = store_.set_pending(lock_, pending.offered, kEmbedded);
    if (pending.error) {
      ASSERT_FALSE(result) << pending.label;
      EXPECT_EQ(result.error().message, pending.error) << pending.label;
      EXPECT_EQ(read_text(store_.state_path()), text) << pending.label;
    } else {
      ASSERT_TRUE(result) << pending.label << ": " << result.error().message;
      EXPECT_EQ(*result, pending.already) << pending.label;
      if (pending.already) {
        EXPECT_EQ(read_text(store_.state_path()), text) << pending.label;
      } else {
        EXPECT_EQ(store_.load_state().pending, pending.offered) << pending.label;
      }
    }
  }

  // Without a watermark the offer gets past the version checks, so the blacklist is what refuses
  // it.
  State blacklist_only;
  blacklist_only.failed = {bundle(3, 3).sha256};
  write_state(blacklist_only);
  auto refused = store_.set_pending(lock_, bundle(3, 3), kEmbedded);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "文件校验失败: 该 archive 曾被判定为坏包，已拉黑");
}

// Recording a new pending bundle also deletes the folder of the one it replaces. Nothing else
// refers to seq 1, so only folder 2 is left.
TEST_F(Store, ANewPendingBundleReplacesTheOldOne) {
  add_folders({1, 2});
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  auto result = store_.set_pending(lock_, bundle(2, 2), kEmbedded);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(store_.load_state().pending, bundle(2, 2));
  EXPECT_EQ(store_.list_bundle_seqs(), (std::set<std::uint64_t>{2}));
}

// The launch-time table: (state on disk, folders, event) -> (state saved,
// bundle served or activated, folders left).
enum class Event { kBoot, kApply, kConfirmActive, kReset };

struct TransitionCase {
  const char* label;
  State before;
  std::set<std::uint64_t> folders;
  Event event;
  // The number of launches a bundle on trial gets. With 1 the next unconfirmed launch rolls back,
  // with 3 the fourth one does.
  std::uint32_t attempts;  // for kBoot
  State after;
  // For kBoot this is the bundle to serve and for kApply the one activated. For kConfirmActive it
  // merely repeats the active bundle of the starting state.
  std::optional<std::uint64_t> served;
  std::set<std::uint64_t> folders_after;
  bool saved = true;  // false: state.json keeps its text
};

// The arguments go into State by position, so their order must follow its fields. The first four
// share one type, and swapping two of them would still compile.
State make_state(std::optional<BundleRef> active, std::optional<BundleRef> previous, std::optional<BundleRef> booting,
                 std::optional<BundleRef> pending, std::set<std::string> failed,
                 std::optional<ResourceVersion> max_seen, std::uint32_t boot_attempts = 0) {
  return State{std::move(active), std::move(previous), std::move(booting), std::move(pending), std::move(failed),
               max_seen, boot_attempts};
}

// A bundle on trial stands in both active and booting. Boot or apply moves pending into those two
// fields and the old active into previous. Confirming clears booting, copies active into previous
// and raises max_seen to its version, but never lowers it. A boot that still finds booting set
// counts a retry or rolls back.
TEST_F(Store, LaunchAndCommandTransitions) {
  const auto none = std::nullopt;
  const BundleRef b1 = bundle(1, 1);
  const BundleRef b2 = bundle(2, 2);
  const BundleRef b3 = bundle(3, 3);
  const std::string h1 = b1.sha256;
  const std::string h2 = b2.sha256;
  const std::string h3 = b3.sha256;
  // With three attempts the counter goes 0, 1, 2 while the same bundle is served; the fourth
  // launch finds 2, puts the digest in failed and clears the trial. Rollback and promotion can
  // share a launch: from active b2, previous b1 and pending b3, b2 is blacklisted, b1 becomes
  // active again, then b3 goes on trial with b1 as previous, so folder 2 is deleted and 1 and 3
  // stay.
  const TransitionCase cases[] = {
      {"first launch", State{}, {}, Event::kBoot, 1, make_state(none, none, none, none, {}, kEmbedded), none, {}},
      {"pending bundle goes on trial", make_state(none, none, none, b1, {}, kEmbedded), {1}, Event::kBoot, 1,
       make_state(b1, none, b1, none, {}, kEmbedded), 1, {1}},
      {"unconfirmed trial with one attempt rolls back to the built-in files",
       make_state(b1, none, b1, none, {}, kEmbedded), {1}, Event::kBoot, 1,
       make_state(none, none, none, none, {h1}, kEmbedded), none, {}},
      {"rollback restores the previous bundle", make_state(b2, b1, b2, none, {}, rev(1)), {1, 2}, Event::kBoot, 1,
       make_state(b1, none, none, none, {h2}, rev(1)), 1, {1}},
      {"rollback skips a previous bundle whose folder is gone", make_state(b2, b1, b2, none, {}, rev(1)), {2},
       Event::kBoot, 1, make_state(none, none, none, none, {h2}, rev(1)), none, {}},
      {"three attempts: first retry", make_state(b1, none, b1, none, {}, kEmbedded, 0), {1}, Event::kBoot, 3,
       make_state(b1, none, b1, none, {}, kEmbedded, 1), 1, {1}},
      {"three attempts: second retry", make_state(b1, none, b1, none, {}, kEmbedded, 1), {1}, Event::kBoot, 3,
       make_state(b1, none, b1, none, {}, kEmbedded, 2), 1, {1}},
      {"three attempts: fourth launch rolls back", make_state(b1, none, b1, none, {}, kEmbedded, 2), {1},
       Event::kBoot, 3, make_state(none, none, none, none, {h1}, kEmbedded), none, {}},
      {"a retry launch leaves the pending bundle waiting", make_state(b1, none, b1, b2, {}, kEmbedded, 0), {1, 2},
       Event::kBoot, 3, make_state(b1, none, b1, b2, {}, kEmbedded, 1), 1, {1, 2}},
      {"rollback then promotion in one launch", make_state(b2, b1, b2, b3, {}, rev(1)), {1, 2, 3}, Event::kBoot, 1,
       make_state(b3, b1, b3, none, {h2}, rev(1)), 3, {1, 3}},
      {"blacklisted pending bundle is dropped", make_state(none, none, none, b2, {h2}, kEmbedded), {2}, Event::kBoot,
       1, make_state(none, none, none, none, {h2}, kEmbedded), none, {}},
      {"pending bundle under the watermark is dropped", make_state(none, none, none, b2, {}, rev(2)), {2},
       Event::kBoot, 1, make_state(none, none, none, none, {}, rev(2)), none, {}},
      {"committed bundle raises the watermark", make_state(b3, b3, none, none, {}, rev(1)), {3}, Event::kBoot, 1,
       make_state(b3, b3, none, none, {}, rev(3)), 3, {3}},
      {"active bundle whose folder is gone", make_state(b1, none, none, none, {}, none), {}, Event::kBoot, 1,
       make_state(none, none, none, none, {}, kEmbedded), none, {}},
      {"bundles not above the built-in version are cleared",
       make_state(BundleRef{kEmbedded, "e", 4}, none, none, BundleRef{ResourceVersion{1, 2, 54, 9}, "f", 5}, {},
                  rev(0)),
       {4, 5}, Event::kBoot, 1, make_state(none, none, none, none, {}, kEmbedded), none, {}},

      {"apply activates the pending bundle", make_state(b1, b1, none, b2, {}, rev(1)), {1, 2}, Event::kApply, 1,
       make_state(b2, b1, b2, none, {}, rev(1)), 2, {1, 2}},
      {"apply with nothing pending writes nothing", make_state(b1, b1, none, none, {}, rev(1)), {1, 2},
       Event::kApply, 1, make_state(b1, b1, none, none, {}, rev(1)), none, {1, 2}, false},
      {"apply while a bundle is on trial keeps even an invalid pending bundle",
       make_state(b1, none, b1, b2, {}, kEmbedded), {1}, Event::kApply, 1, make_state(b1, none, b1, b2, {}, kEmbedded),
       none, {1}, false},
      {"apply drops a pending bundle whose folder is gone", make_state(none, none, none, b2, {}, kEmbedded), {},
       Event::kApply, 1, make_state(none, none, none, none, {}, kEmbedded), none, {}},
      {"apply drops a blacklisted pending bundle", make_state(none, none, none, b2, {h2}, kEmbedded), {2},
       Event::kApply, 1, make_state(none, none, none, none, {h2}, kEmbedded), none, {2}},
      {"apply drops a pending bundle under the watermark", make_state(none, none, none, b2, {}, rev(2)), {2},
       Event::kApply, 1, make_state(none, none, none, none, {}, rev(2)), none, {2}},

      {"ready commits the bundle on trial", make_state(b2, b1, b2, none, {}, rev(1), 0), {1, 2}, Event::kConfirmActive,
       1, make_state(b2, b2, none, none, {}, rev(2)), 2, {2}},
      {"ready keeps a higher watermark", make_state(b2, none, b2, none, {}, rev(7)), {2}, Event::kConfirmActive, 1,
       make_state(b2, b2, none, none, {}, rev(7)), 2, {2}},
      {"ready with the built-in files rewrites the state", State{}, {}, Event::kConfirmActive, 1, State{}, none, {}},
      {"ready with a committed bundle", make_state(b2, b2, none, none, {}, rev(2)), {2, 3}, Event::kConfirmActive, 1,
       make_state(b2, b2, none, none, {}, rev(2)), 2, {2}},

      {"reset forgets everything", make_state(b2, b1, b2, b3, {h1}, rev(9), 2), {1, 2, 3}, Event::kReset, 1,
       make_state(none, none, none, none, {}, kEmbedded), none, {1, 2, 3}},
  };
  for (const TransitionCase& transition : cases) {
    SCOPED_TRACE(transition.label);
    // The rows share one store, so folders left by the row before would spoil the folder check.
    fs::remove_all(store_.root() / "bundles");
    add_folders(transition.folders);
    write_state(transition.before);
    const std::string text_before = read_text(store_.state_path());
    std::optional<std::uint64_t> served;
    switch (transition.event) {
      case Event::kBoot: {
        // The returned state is checked here and the saved one after the switch, since the two
        // must agree. Boot also deletes unreferenced folders, such as that of a dropped pending
        // bundle.
        auto decision = store_.boot_transaction(lock_, kEmbedded, transition.attempts);
        ASSERT_TRUE(decision) << decision.error().message;
        EXPECT_EQ(decision->state, transition.after);
        if (decision->serve) served = decision->serve->seq;
        break;
      }
      case Event::kApply: {
        // Apply leaves folders alone: a dropped pending bundle keeps its folder 2, where boot
        // would delete it. While a trial is running it changes nothing at all.
        auto activated = store_.apply_transaction(lock_, kEmbedded);
        ASSERT_TRUE(activated) << activated.error().message;
        if (*activated) served = (*activated)->seq;
        break;
      }
      case Event::kConfirmActive: {
        // The bundle being confirmed is passed in by the caller. Even when it is already
        // committed, folders the state does not name are deleted, so {2, 3} becomes {2}.
        auto confirmed = store_.confirm_transaction(lock_, transition.before.active);
        ASSERT_TRUE(confirmed) << confirmed.error().message;
        if (transition.before.active) served = transition.before.active->seq;
        break;
      }
      case Event::kReset:
        // Reset clears the state and sets the watermark to the built-in version, but the bundle
        // folders stay on disk.
        ASSERT_TRUE(store_.reset_transaction(lock_, kEmbedded));
        break;
    }
    // Both sides go through the same writer, so a mismatch shows up as a difference between two
    // JSON texts.
    EXPECT_EQ(write_state_json(saved_state()), write_state_json(transition.after));
    if (!transition.saved) EXPECT_EQ(read_text(store_.state_path()), text_before);
    EXPECT_EQ(served, transition.served);
    EXPECT_EQ(store_.list_bundle_seqs(), transition.folders_after);
  }
}

struct ConfirmCase {
  const char* label;
  State before;
  std::optional<BundleRef> served;
  ConfirmCode code;
};

// The answer depends on the bundle the caller was served, not just on the state. No bundle gives
// kEmbedded even while b1 is on trial, a bundle that is not active gives kStale, and only the
// active bundle on trial is committed.
TEST_F(Store, ConfirmAnswers) {
  const BundleRef b1 = bundle(1, 1);
  const BundleRef b2 = bundle(2, 2);
  const ConfirmCase cases[] = {
      {"built-in files", make_state(b1, std::nullopt, b1, std::nullopt, {}, kEmbedded), std::nullopt,
       ConfirmCode::kEmbedded},
      {"already committed", make_state(b1, b1, std::nullopt, std::nullopt, {}, rev(1)), b1,
       ConfirmCode::kAlreadyCommitted},
      {"another bundle is active", make_state(b2, b2, std::nullopt, std::nullopt, {}, rev(2)), b1, ConfirmCode::kStale},
      {"another bundle is on trial", make_state(b2, b1, b2, std::nullopt, {}, rev(1)), b1, ConfirmCode::kStale},
      {"the bundle on trial", make_state(b2, b1, b2, std::nullopt, {}, rev(1)), b2, ConfirmCode::kCommitted},
  };
  for (const ConfirmCase& confirm : cases) {
    // Added again for each row, because a confirm may delete folders that its state does not name.
    add_folders({1, 2});
    write_state(confirm.before);
    auto result = store_.confirm_transaction(lock_, confirm.served);
    ASSERT_TRUE(result) << confirm.label;
    EXPECT_EQ(result->code, confirm.code) << confirm.label;
    if (confirm.code != ConfirmCode::kCommitted) EXPECT_EQ(result->state, confirm.before) << confirm.label;
  }
}

// Launches of one program run: A = 1, the trial is never confirmed, and a
// later offer of the same archive is refused.
TEST_F(Store, UnconfirmedBundleIsBlacklistedAcrossLaunches) {
  add_folders({1});
  State state;
  state.pending = bundle(1, 1);
  write_state(state);
  auto first = store_.boot_transaction(lock_, kEmbedded, 1);
  ASSERT_TRUE(first && first->serve);
  // No confirm came between the two launches, so this one ends the trial. There is no previous
  // bundle to return to, hence nothing to serve.
  auto second = store_.boot_transaction(lock_, kEmbedded, 1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->serve);
  ASSERT_TRUE(second->rolled_back);
  EXPECT_EQ(second->rolled_back->seq, 1u);
  EXPECT_FALSE(fs::exists(store_.bundle_dir(1)));
  // The new seq 2 avoids any clash of numbers, and revision 1 is still above the watermark because
  // the trial was never committed. Only the digest is left to cause the refusal.
  const BundleRef same_archive{rev(1), bundle(1, 1).sha256, 2};
  auto again = store_.set_pending(lock_, same_archive, kEmbedded);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "文件校验失败: 该 archive 曾被判定为坏包，已拉黑");

  // A reset clears the blacklist and lowers the watermark to the built-in version.
  State high_watermark = store_.load_state();
  // Revision 5 makes the watermark refuse bundle(3, 3) as well, so the reset below has two
  // obstacles to remove.
  high_watermark.max_seen = rev(5);
  write_state(high_watermark);
  EXPECT_FALSE(store_.set_pending(lock_, bundle(3, 3), kEmbedded));
  ASSERT_TRUE(store_.reset_transaction(lock_, kEmbedded));
  EXPECT_TRUE(store_.set_pending(lock_, same_archive, kEmbedded));
  EXPECT_TRUE(store_.set_pending(lock_, bundle(3, 3), kEmbedded));
}

TEST_F(Store, OnlyOneProcessOwnsTheStore) {
  // flock conflicts between separate opens, as between two processes.
  auto second = StoreLock::try_acquire(store_.root());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, fmt::format("状态错误: OTA 存储正被另一个实例使用: {}", store_.root().string()));
  { StoreLock released = std::move(lock_); }
  // The block above moved lock_ into a local whose end released the lock, so a new open succeeds.
  // This also shows that the moved-from lock_ no longer holds it.
  EXPECT_TRUE(StoreLock::try_acquire(store_.root()));
}

}  // namespace
}  // namespace ota
