// The front-end bundle updater end to end: this edition's answers from the
// page, the state file, and a pending bundle served in front of the built-in
// front-end.
#include <gtest/gtest.h>

#include "program_session.h"
#include "test_support/text_file.h"

namespace e2e {
namespace {

using test_support::read_text;
using test_support::write_text;

// These cases are this edition's, with updates switched off.
#ifdef TARNWICK_OTA_TEST
#define SKIP_WHEN_SWITCHED_ON() GTEST_SKIP() << "the updater is switched on in this build"
#else
#define SKIP_WHEN_SWITCHED_ON() (void)0
#endif

// What ota_current answers while the built-in front-end is showing: no bundle, so version and seq
// are null. The last case copies this value and changes four fields for a running bundle.
const Json kEmbeddedCurrent = {{"source", "embedded"}, {"version", nullptr},       {"shellVersion", "1.2.55"},
                               {"nativeApiVersion", 3}, {"seq", nullptr},           {"booting", false}};

TEST(BundleUpdater, ThisEditionsSixAnswers) {
  SKIP_WHEN_SWITCHED_ON();
  auto program = ProgramSession::start();
  // ProgramSession::invoke puts a resolved promise under "ok" and a rejected one under "err", so
  // "disabled" is expected here as an ordinary answer, not as an error.
  const Json disabled = {{"ok", {{"status", "disabled"}}}};
  EXPECT_EQ(program->invoke("ota_check"), disabled);
  EXPECT_EQ(program->invoke("ota_download"), disabled);
  EXPECT_EQ(program->invoke("ota_current"), (Json{{"ok", kEmbeddedCurrent}}));
  EXPECT_EQ(program->invoke("ota_apply"), (Json{{"ok", {{"status", "nothing"}}}}));
  EXPECT_EQ(program->invoke("ota_notify_ready"), (Json{{"ok", {{"status", "embedded"}}}}));

  // The reset answers null and tells every page.
  const Json reset = program->execute_async(R"js(
    let answer;
    window.__shell.listen("ota://reset", (event) => done({ answer, payload: event.payload }))
      .then(() => window.__shell.invoke("ota_reset"))
      .then((value) => { answer = value; }, (error) => done({ error }));
  )js");
  // The script ends on the event, not on the answer. A reset that told no page would therefore run
  // into the script time-out, and the call would throw before this line.
  EXPECT_EQ(reset, (Json{{"answer", nullptr}, {"payload", nullptr}}));
  // Compared as exact text, so key order, two-space indentation and the lack of a final line break
  // all count. maxSeen holds the shell version after a reset, whereas the ready report in the next
  // case leaves it null.
  EXPECT_EQ(read_text(program->data_dir() / "ota" / "state.json"),
            "{\n  \"active\": null,\n  \"previous\": null,\n  \"booting\": null,\n  \"pending\": null,\n"
            "  \"failed\": [],\n  \"maxSeen\": \"1.2.55\",\n  \"bootAttempts\": 0\n}");
}

// What the page does at every load: report that it came up, which writes the
// state file even with updates switched off. (The front-end makes this call
// itself once its update centre is in; here the test makes it for the page.)
TEST(BundleUpdater, EveryPageLoadWritesTheStateFile) {
  auto program = ProgramSession::start();
  const fs::path state = program->data_dir() / "ota" / "state.json";
  for (int load = 0; load < 2; ++load) {
    // The mark is set on window and goes away with its document. In the second round the old page
    // may still answer for a moment after the reload; it carries the mark, so the wait lasts until
    // the new document is there.
    program->wait_for("window.__shell !== undefined && window.__loaded_before === undefined");
    program->execute("window.__loaded_before = true;");
    // With the file gone, the text read below can only come from the call that follows. Removing a
    // file that does not exist is no error.
    fs::remove(state);
    EXPECT_EQ(program->invoke("ota_notify_ready"), (Json{{"ok", {{"status", "embedded"}}}}));
    EXPECT_EQ(read_text(state),
              "{\n  \"active\": null,\n  \"previous\": null,\n  \"booting\": null,\n  \"pending\": null,\n"
              "  \"failed\": [],\n  \"maxSeen\": null,\n  \"bootAttempts\": 0\n}");
    program->execute("location.reload();");
  }
}

TEST(BundleUpdater, AppliedBundleIsServedInFrontOfTheBuiltInFiles) {
  SKIP_WHEN_SWITCHED_ON();
  ProgramSession::Options options;
  // The home is made here rather than by start(), because the bundle and the state file have to be
  // on disk before the program launches.
  options.home = std::make_shared<test_support::TempDir>();
  const fs::path store = options.home->path() / "data" / "com.morvelan.tarnwick" / "ota";
  write_text(store / "bundles" / "seq-1" / "index.html",
             "<!doctype html><title>bundle</title><p id=\"ota-marker\">served from the bundle</p>");
  write_text(store / "bundles" / "seq-1" / "extra.txt", "only in the bundle");
  // Only two keys are given; the others are left out. The digest has the length of a SHA-256 in
  // hex, 64 characters, but is not computed from the two files above.
  write_text(store / "state.json", R"({"pending": {"version": "1.2.55+1", "sha256": ")" + std::string(64, 'a') +
                                       R"(", "seq": 1}, "maxSeen": "1.2.55"})");
  auto program = ProgramSession::start(options);

  // Switched off: no bundle is chosen at launch.
  program->wait_for("document.querySelector('script[src]') !== null");
  EXPECT_EQ(program->execute("return document.getElementById('ota-marker');"), nullptr);
  // Remembered while the built-in page is up: the bundle's page has no script element to ask
  // later.
  const std::string built_in_script = program->execute("return document.querySelector('script[src]').getAttribute('src');");

  // Applying changes what is served, not what is shown, so the page has to be reloaded before the
  // marker can appear.
  EXPECT_EQ(program->invoke("ota_apply"), (Json{{"ok", {{"status", "applied"}, {"version", "1.2.55+1"}, {"seq", 1}}}}));
  program->execute("location.reload();");
  program->wait_for("document.getElementById('ota-marker') !== null");
  EXPECT_EQ(program->execute("return document.title;"), "bundle");
  const Json fetched = program->execute_async(R"js(
    Promise.all([fetch("/extra.txt").then((r) => r.text()),
                 fetch(arguments[0]).then((r) => r.text())])
      .then(([extra, script]) => done({ extra, scriptIsPage: script.trimStart().startsWith("<") }),
            (error) => done({ error: String(error) }));
  )js", Json::array({built_in_script}));
  // The bundle holds no file at the script's path, so that request has to fall through to the
  // built-in files. A text beginning with "<" would mean that an HTML page was sent in place of
  // the script.
  EXPECT_EQ(fetched, (Json{{"extra", "only in the bundle"}, {"scriptIsPage", false}}))
      << "bundle files first, the built-in files behind them";

  Json current = kEmbeddedCurrent;
  current["source"] = "ota";
  current["version"] = "1.2.55+1";
  current["seq"] = 1;
  // An applied bundle counts as booting until the page reports ready, which is what turns the next
  // answer into "committed".
  current["booting"] = true;
  EXPECT_EQ(program->invoke("ota_current"), (Json{{"ok", current}}));
  EXPECT_EQ(program->invoke("ota_notify_ready"),
            (Json{{"ok", {{"status", "committed"}, {"version", "1.2.55+1"}, {"seq", 1}}}}));

  EXPECT_EQ(program->invoke("ota_reset"), (Json{{"ok", nullptr}}));
  program->execute("location.reload();");
  program->wait_for("document.querySelector('script[src]') !== null");
  // After the reset and a reload the built-in page is back, although the bundle had been
  // committed.
  EXPECT_EQ(program->execute("return document.getElementById('ota-marker');"), nullptr);
}

}  // namespace
}  // namespace e2e
