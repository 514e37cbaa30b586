// Built only with TARNWICK_OTA_TEST: the updater switched on against a local
// update host. Check, download with progress, the trial launch, the commit.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include "program_session.h"
#include "test_support/http_server.h"
#include "testing/minisign_tool.h"
#include "testing/tar_builder.h"
#include "test_support/temp_dir.h"

namespace e2e {
namespace {

using ota::testing::EntryKind;
using test_support::HttpAnswer;

// Gives the digest as the manifest carries it: 32 bytes as 64 lower-case hex digits. The width in
// "{:02x}" keeps the leading zero, so byte 10 becomes "0a" and not "a".
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string text;
  for (unsigned char byte : digest) text += fmt::format("{:02x}", byte);
  return text;
}

// Three launches share one home: the first stages the bundle, the second runs it on trial and
// commits it, the third finds it committed. Each block ends its program before the next one starts
// on the same files.
TEST(BundleUpdaterSwitchedOn, DownloadsTrialsAndCommitsABundle) {
  // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  test_support::TestHttpServer host;
  test_support::TempDir work;
  const fs::path keys = OTA_TEST_KEY_DIR;
  const ota::testing::MinisignKey key(keys / "minisign.pub", keys / "minisign.key", work.path());
  // The filler compresses well, so the archive is far smaller than 200,000 bytes. The manifest and
  // the progress events both count the compressed size.
  const std::string archive = ota::testing::make_tar_gz(
      {{"./index.html", EntryKind::kFile, "<!doctype html><title>update</title><p id=\"ota-marker\">new</p>"},
       {"./filler.bin", EntryKind::kFile, std::string(200'000, 'x')}});
  // Doubled braces stand for single ones in a format string: the closing run is the size
  // placeholder followed by two literal braces.
  const std::string manifest =
      fmt::format(R"({{"version": "1.2.55+1", "notes": "test", "archive": {{"url": "{}/b.tar.gz", "sha256": "{}",)"
                  R"( "size": {}}}}})",
                  host.url(), sha256_hex(archive), archive.size());
  host.answer("/tarnwick/ota/1.2.55/manifest.json", HttpAnswer{200, manifest});
  // The signature covers the same string that is served as the manifest, so any change to that
  // text has to come before this line.
  host.answer("/tarnwick/ota/1.2.55/manifest.json.sig", HttpAnswer{200, key.sign(manifest)});
  host.answer("/b.tar.gz", HttpAnswer{200, archive});

  ProgramSession::Options options;
  options.home = std::make_shared<test_support::TempDir>();
  options.env["TARNWICK_OTA_TEST_HOST"] = host.url();
  {
    auto program = ProgramSession::start(options);
    const Json check = program->invoke("ota_check");
    ASSERT_EQ(check["ok"]["status"], "available") << check;
    EXPECT_EQ(check["ok"]["manifest"]["version"], "1.2.55+1");
    // The listener is registered before the download starts so that no event is missed, and the
    // script lingers 300 ms after the answer for progress events still on their way.
    const Json download = program->execute_async(R"js(
      const progress = [];
      window.__shell.listen("ota://progress", (event) => progress.push(event.payload))
        .then(() => window.__shell.invoke("ota_download"))
        .then((answer) => setTimeout(() => done({ answer, progress }), 300), (error) => done({ error }));
    )js");
    EXPECT_EQ(download["answer"], (Json{{"status", "staged"}, {"version", "1.2.55+1"}, {"seq", 1}})) << download;
    ASSERT_FALSE(download["progress"].empty());
    EXPECT_EQ(download["progress"].back(),
              (Json{{"downloaded", archive.size()}, {"total", archive.size()}, {"percent", 100}}));
    // The staged bundle waits for the next launch: a second check reports it as staged, and this
    // run keeps showing the built-in page.
    EXPECT_EQ(program->invoke("ota_check")["ok"]["status"], "alreadyStaged");
    EXPECT_EQ(program->execute("return document.getElementById('ota-marker');"), nullptr);
  }
  {
    auto program = ProgramSession::start(options);
    program->wait_for("document.getElementById('ota-marker') !== null");
    // The trial run stays marked as booting until the ready report below commits it.
    EXPECT_EQ(program->invoke("ota_current")["ok"]["booting"], true);
    EXPECT_EQ(program->invoke("ota_notify_ready"),
              (Json{{"ok", {{"status", "committed"}, {"version", "1.2.55+1"}, {"seq", 1}}}}));
    EXPECT_EQ(program->invoke("ota_check")["ok"],
              (Json{{"status", "upToDate"}, {"offered", "1.2.55+1"}, {"current", "1.2.55+1"}}));
  }
  {
    auto program = ProgramSession::start(options);
    program->wait_for("document.getElementById('ota-marker') !== null");
    // The commit was saved to disk, so this launch is no longer a trial.
    EXPECT_EQ(program->invoke("ota_current")["ok"]["booting"], false);
  }
}

}  // namespace
}  // namespace e2e
