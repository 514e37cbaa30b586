// Images and voice clips in the real program against the test sync server:
// a clip recorded on one device plays on another after one address
// request, with every chip state; images known only by their hash load
// near the view; lost media goes up again; an image and a clip stored signed
// out are uploaded once the user signs in and reach a second device; and the
// collection of unreferenced image files at start-up. Media are made in the
// page at test time; screenshots go to the git-ignored test-artifacts/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// sign_in_through_the_dialog looks for 'alice' as a literal in the account row, so the two must
// change together or its wait is never met.
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "password-1";

// A JSON string is also a valid JavaScript literal and a valid quoted CSS attribute value, with
// quotes and backslashes escaped. A selector that already holds a quoted id can therefore be
// quoted again to go into a script.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// The home is shared by pointer so that a test can start the program again on the same data, as
// the collection test does. Without sign-in the program stays signed out; start_signed_in adds
// that step.
std::unique_ptr<ProgramSession> start_program(SyncServer& server, std::shared_ptr<test_support::TempDir> home) {
  ProgramSession::Options options;
  options.home = std::move(home);
  options.env["TARNWICK_API_BASE_URL"] = server.base_url();
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  return program;
}

void open_media_page(ProgramSession& program, const std::string& scheme) {
  // The address is resolved against the current one, so the media page keeps the application's
  // origin and with it the same localStorage. It is a full navigation: whatever a test put on
  // `window` is gone afterwards, so define_played has to be called again.
  program.execute("location.href = new URL(`/e2e-pages/media.html?scheme=${arguments[0]}`, location.href).href;", Json::array({scheme}));
  // Until the new page is committed the old one may still match.
  program.wait_for("!!window.__media && document.querySelector('[data-media-page]')?.dataset.mediaPage === " + quoted(scheme));
}

// Calls a function of the media page's `window.__media` and answers its value.
Json media(ProgramSession& program, const std::string& name, Json args = Json::array()) {
  // Starting from a resolved promise turns a synchronous throw, such as calling a name that
  // `__media` lacks, into the same `err` answer as a rejection. JSON drops undefined values, so
  // undefined becomes null to keep the `ok` key that is read below.
  const Json answer = program.execute_async(
      "Promise.resolve().then(() => window.__media[arguments[0]](...arguments[1]))"
      ".then((value) => done({ ok: value === undefined ? null : value }), (error) => done({ err: String(error?.stack ?? error) }));",
      Json::array({name, std::move(args)}));
  // The script's stack goes into the exception, which ends the running test with the page's own
  // error instead of a later mismatch.
  if (answer.contains("err")) throw std::runtime_error("__media." + name + " failed: " + answer["err"].dump());
  return answer["ok"];
}

// Signs in through the page's helper, not the dialog, and leaves the program on the media page.
// Tests of the dialog itself use start_program and sign_in_through_the_dialog.
std::unique_ptr<ProgramSession> start_signed_in(SyncServer& server, std::shared_ptr<test_support::TempDir> home,
                                                const std::string& scheme = "light") {
  auto program = start_program(server, std::move(home));
  open_media_page(*program, scheme);
  media(*program, "signIn", {kUser, kPassword});
  return program;
}

// The requests the server logged after `since` whose path contains `part`.
std::vector<Json> requests_since(SyncServer& server, long since, const std::string& part) {
  // `part` is matched as a plain substring of the path: "/upload" leaves out "/init-upload", and a
  // hash picks out the requests for one blob.
  std::vector<Json> found;
  const Json log = server.control("GET", "/requests?since=" + std::to_string(since));
  for (const auto& entry : log["requests"]) {
    if (entry["path"].get<std::string>().find(part) != std::string::npos) found.push_back(entry);
  }
  return found;
}

// Taken as a mark just before an action, then handed to requests_since to count what that action
// caused. An empty log gives 0.
long last_request_seq(SyncServer& server) {
  const Json log = server.control("GET", "/requests");
  return log["requests"].empty() ? 0 : log["requests"].back()["seq"].get<long>();
}

// innerText holds rendered text only, so text in an element hidden by display: none does not end
// the wait.
void wait_for_text(ProgramSession& program, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  program.wait_for("document.body.innerText.includes(" + quoted(text) + ")", timeout);
}

// Empty when no bar is shown, which played_seconds turns into -1.
std::string player_time(ProgramSession& program) {
  return program.execute("return document.querySelector('[data-testid=audio-player-time]')?.textContent ?? '';");
}

// Seconds played so far, read from the bar's "m:ss / m:ss".
int played_seconds(ProgramSession& program) {
  const std::string time = player_time(program);
  const auto colon = time.find(':');
  // For "1:05 / 2:00" the first colon is at 1, giving 1 * 60 + 5 = 65. Only two characters are
  // taken after the colon, so the total behind the slash never enters the number.
  return colon == std::string::npos ? -1 : std::stoi(time.substr(0, colon)) * 60 + std::stoi(time.substr(colon + 1, 2));
}

// chip_label and wait_for_chip_label repeat this selector, so a change to the chip's markup has to
// be made in all three.
Element chip_button(ProgramSession& program, const std::string& audio_id) {
  return program.find("[data-audio-id=" + quoted(audio_id) + "] > span > button:first-child");
}

// A chip that is absent or has no label answers an empty string, so a comparison fails with a
// readable difference rather than a script error.
std::string chip_label(ProgramSession& program, const std::string& audio_id) {
  return program.execute("return document.querySelector(arguments[0])?.getAttribute('aria-label') ?? '';",
                         Json::array({"[data-audio-id=" + quoted(audio_id) + "] > span > button:first-child"}));
}

void wait_for_chip_label(ProgramSession& program, const std::string& audio_id, const std::string& label) {
  // The id is quoted once for the CSS attribute and the whole selector once more for the script.
  // The comparison is exact, so a label still changing keeps the wait going.
  program.wait_for("document.querySelector(" + quoted("[data-audio-id=" + quoted(audio_id) + "] > span > button:first-child") +
                   ")?.getAttribute('aria-label') === " + quoted(label));
}

// The play and pause button is addressed by its present title: 暂停 while the clip runs, 播放 once it
// is held. Ask for the one that fits the state the test has just waited for.
Element bar_button(ProgramSession& program, const std::string& title) {
  return program.find("[data-testid=audio-player-bar] button[title=" + quoted(title) + "]");
}

// The clips and images a second device of the account shows: one clip and
// one image the first device uploaded, and one of each state besides.
struct SharedMedia {
  // The row id from the first device. show_every_state writes a row with the same id on the second
  // one, in place of waiting for sync to bring it.
  std::string clip_id;
  // Names the server's copy: the address request for a clip carries this hash in its path.
  std::string clip_sha;
  std::string image_sha;
};

// The first program is a local and ends on return, and its home is not handed on, so a second
// device can get these media only from the server.
SharedMedia upload_from_first_device(SyncServer& server) {
  auto first = start_signed_in(server, home_with_window(1280, 860));
  SharedMedia shared;
  // With true the clip is uploaded as part of storing, so its row has a hash by the next line; the
  // tests pass false for a clip that must stay local.
  shared.clip_id = media(*first, "storeClip", {6, true});
  shared.clip_sha = media(*first, "sql", {"SELECT blobSha256 FROM audio_records WHERE id = ?", {shared.clip_id}})[0]["blobSha256"];
  const Json image = media(*first, "storeImage", {1600, 1200, "远端"});
  shared.image_sha = image["sha256"];
  // A SHA-256 is 32 bytes, so 64 hex digits. EXPECT is used because the ASSERT macros return
  // without a value and cannot stand in a function that returns one.
  EXPECT_EQ(shared.clip_sha.size(), 64u);
  EXPECT_EQ(shared.image_sha.size(), 64u);
  return shared;
}

// Well formed as a hash but never uploaded, so the server answers 404 for it.
const std::string kMissingSha(64, 'a');
// Also never uploaded; mark_chips sets a 500 on its address request, which makes it fail
// differently from the missing one.
const std::string kBrokenSha(64, 'b');

// Seeds the second device's rows and shows every chip and image state.
std::string show_every_state(ProgramSession& program, const SharedMedia& shared) {
  // Each of these rows has a hash and an empty uri, so its sound can come only from the server.
  // The first element spells out std::pair because the list's type cannot be deduced from bare
  // braces.
  for (const auto& [id, sha] : {std::pair{shared.clip_id, shared.clip_sha}, {"missing-clip", kMissingSha}, {"broken-clip", kBrokenSha}}) {
    media(program, "addClipRow", {{{"id", id}, {"uri", ""}, {"duration", 6}, {"createdAt", 1}, {"blobSha256", sha}, {"contentType", "audio/wav"}}});
  }
  // Neither a file nor a hash: there is nothing to play or to ask the server for, so the chip is
  // expected to be disabled.
  media(program, "addClipRow", {{{"id", "nowhere-clip"}, {"uri", ""}, {"duration", 3}, {"createdAt", 1}}});
  const std::string local_clip = media(program, "storeClip", {4, false});
  // Only the localUri and size of this image go into the scene below, so it has to be drawn from
  // the local file and not by hash.
  const Json local_image = media(program, "storeImage", {900, 1200, "本机"});
  media(program, "show",
        {Json::array({
            {{"kind", "chip"}, {"audioId", shared.clip_id}, {"duration", 6}, {"caption", "另一台设备录的"}},
            {{"kind", "chip"}, {"audioId", "missing-clip"}, {"duration", 6}, {"caption", "服务器上没有"}},
            {{"kind", "chip"}, {"audioId", "broken-clip"}, {"duration", 6}, {"caption", "地址失败"}},
            {{"kind", "chip"}, {"audioId", local_clip}, {"duration", 4}, {"caption", "只在本机"}},
            {{"kind", "chip"}, {"audioId", "nowhere-clip"}, {"duration", 3}, {"caption", "哪里都没有"}},
            {{"kind", "image"}, {"segment", {{"type", "image"}, {"sha256", shared.image_sha}, {"width", 1600}, {"height", 1200}}}, {"caption", "服务器上的图片"}},
            {{"kind", "image"}, {"segment", {{"type", "image"}, {"localUri", local_image["localUri"]}, {"width", 900}, {"height", 1200}}}, {"caption", "本机图片"}},
            {{"kind", "image"}, {"segment", {{"type", "image"}, {"localUri", "media/gone.jpg"}}}, {"caption", "未同步的图片"}},
        })});
  // Exactly two pictures are expected, the server's and the local one, since media/gone.jpg has no
  // file to draw. `complete` is also true for an image that failed to load, hence the check of
  // naturalWidth.
  program.wait_for("document.querySelectorAll('[data-media-scene] img[alt=图片]').length === 2 && "
                   "[...document.querySelectorAll('[data-media-scene] img')].every((img) => img.complete && img.naturalWidth > 0)");
  return local_clip;
}

// Gives the chips their marks: the missing clip answers 404, the broken one
// 500, and the shared clip plays and is paused.
void mark_chips(SyncServer& server, ProgramSession& program, const SharedMedia& shared) {
  // Needs define_played to have run on the current page, because the last wait calls `played`.
  // Each chip's result is awaited before the next is tapped, so every mark comes from its own
  // request.
  program.click(chip_button(program, "missing-clip"));
  wait_for_chip_label(program, "missing-clip", "服务器上没有这份录音，点按重试");
  // The path names the one hash, so the other clips' address requests are not touched by this
  // fault.
  server.control("POST", "/faults", {{"kind", "status"}, {"method", "GET"}, {"path", "/v3/blobs/audio/" + kBrokenSha + "/download-url"}, {"status", 500}});
  program.click(chip_button(program, "broken-clip"));
  wait_for_chip_label(program, "broken-clip", "获取播放地址失败，点按重试");
  program.click(chip_button(program, shared.clip_id));
  // The clip is still running at this point; the first test presses 暂停 itself afterwards.
  program.wait_for("played(1)", 20s);
}

void save_states(ProgramSession& program, const std::string& name) {
  // The scene scrolls inside the page, so one picture is taken at its top and one at its end. The
  // browser clamps scrollTop to the largest possible value, so scrollHeight is enough to reach the
  // end.
  program.execute("document.querySelector('[data-media-scene]').scrollTop = 0;");
  save_screenshot(painted_screenshot(program), name + ".png");
  program.execute("const scene = document.querySelector('[data-media-scene]'); scene.scrollTop = scene.scrollHeight;");
  save_screenshot(painted_screenshot(program), name + "-end.png");
}

// The page's test of how far the bar has played, used in waits.
void define_played(ProgramSession& program) {
  // For "0:05 / 0:06" the split gives "0" and "05 / 0", and the first two characters of the latter
  // make 5 seconds. With no bar the time is empty and the answer is false, so waiting on `played`
  // also waits for the bar to appear.
  program.execute(R"js(
    window.played = (seconds) => {
      const time = document.querySelector("[data-testid=audio-player-time]")?.textContent ?? "";
      const [minutes, rest] = time.split(":");
      return time !== "" && Number(minutes) * 60 + Number(rest.slice(0, 2)) >= seconds;
    };
  )js");
}

// One scene serves every stage, so their order matters: the single address request is counted
// across two taps, the failing chips come next, then the failing upload, and the dark page last,
// after a fresh navigation.
TEST(Media, AClipFromAnotherDevicePlaysAfterOneAddressRequestAndEveryChipStateDraws) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  const SharedMedia shared = upload_from_first_device(*server);

  auto second = start_signed_in(*server, home_with_window(1280, 860));
  define_played(*second);
  const std::string local_clip = show_every_state(*second, shared);
  EXPECT_EQ(chip_label(*second, "nowhere-clip"), "录音尚未上传到服务器，仅在录制设备上可播放");
  EXPECT_EQ(second->execute("return document.querySelector('[data-audio-id=nowhere-clip] button').disabled;"), true);
  wait_for_text(*second, "图片未同步");

  // Marked only after the scene is drawn, because the shared image has already made a download-url
  // request of its own that would spoil the count.
  const long since = last_request_seq(*server);
  // The delay holds the chip in its fetching state long enough for its label to be read and
  // pictured.
  server->control("POST", "/faults", {{"kind", "delay"}, {"method", "GET"}, {"path", "/v3/blobs/audio/*/download-url"}, {"ms", 1500}});
  second->click(chip_button(*second, shared.clip_id));
  wait_for_chip_label(*second, shared.clip_id, "正在获取录音地址");
  save_screenshot(painted_screenshot(*second), "media-chip-fetching-wide-light.png");
  second->wait_for_selector("[data-testid=audio-player-bar]");
  second->wait_for("played(2)", 20s);
  EXPECT_EQ(requests_since(*server, since, "/download-url").size(), 1u);
  // From "0:02 / 0:06" this keeps "/ 0:06", the total, whatever second the clip has reached.
  EXPECT_EQ(player_time(*second).substr(player_time(*second).find('/')), "/ 0:06");
  save_screenshot(painted_screenshot(*second), "media-player-bar-playing-wide-light.png");

  // Pause holds the time; resume goes on from there.
  second->click(bar_button(*second, "暂停"));
  second->wait_for_selector("[data-testid=audio-player-bar] button[title=播放]");
  // Read only after the button has turned to 播放, so the time is no longer moving because of a
  // pause still on its way.
  const int paused_at = played_seconds(*second);
  // Longer than one second at normal speed, so a clip that was still running would change the
  // displayed time.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(played_seconds(*second), paused_at);
  second->click(bar_button(*second, "播放"));
  second->wait_for("played(" + std::to_string(paused_at + 1) + ")", 20s);

  std::vector<std::string> rates;
  // Three clicks go once round the speeds and end at 1x, so the later waits on played time run at
  // normal speed.
  for (int i = 0; i < 3; ++i) {
    second->click(bar_button(*second, "播放速度"));
    rates.push_back(second->execute("return document.querySelector('[data-testid=audio-player-bar] button[title=播放速度]').textContent;"));
  }
  EXPECT_EQ(rates, (std::vector<std::string>{"2x", "0.5x", "1x"}));

  second->click(bar_button(*second, "停止"));
  // The old bar has to be gone first, or `played(1)` below could be met by the time it still
  // shows.
  second->wait_for("!document.querySelector('[data-testid=audio-player-bar]')");
  // A second tap within four minutes reuses the address.
  second->click(chip_button(*second, shared.clip_id));
  second->wait_for("played(1)", 20s);
  // Counted from the same mark as before the first tap, so 1 covers both plays: the second added
  // no request.
  EXPECT_EQ(requests_since(*server, since, "/download-url").size(), 1u);
  second->click(bar_button(*second, "停止"));

  // The clip the server lacks and the address that fails read differently.
  const long before_marks = last_request_seq(*server);
  mark_chips(*server, *second, shared);
  EXPECT_EQ(requests_since(*server, before_marks, kMissingSha).front()["status"], 404);
  EXPECT_EQ(requests_since(*server, before_marks, kBrokenSha).front()["status"], 500);
  // mark_chips leaves the clip running; held here, it does not reach its end during the upload
  // steps.
  second->click(bar_button(*second, "暂停"));

  // An upload that fails keeps the button and says it will try again.
  server->control("POST", "/faults", {{"kind", "status"}, {"method", "PUT"}, {"path", "/v3/blobs/**"}, {"status", 500}, {"times", 2}});
  // The delayed first step keeps the button at 上传中 long enough to be seen before the failing PUT
  // shows its message.
  server->control("POST", "/faults", {{"kind", "delay"}, {"method", "POST"}, {"path", "/v3/blobs/audio/init-upload"}, {"ms", 1500}});
  // Matches the opening words of the title only. The selector does not depend on the button's
  // text, which changes from 上传 to 上传中 and back.
  const std::string upload_button = "[data-audio-id=" + quoted(local_clip) + "] button[title^=这段录音只在本机]";
  second->click(second->find(upload_button));
  second->wait_for("document.querySelector(" + quoted(upload_button) + ")?.textContent === '上传中'");
  save_screenshot(painted_screenshot(*second), "media-chip-uploading-wide-light.png");
  wait_for_text(*second, "上传失败，稍后会自动再试");
  second->wait_for("document.querySelector(" + quoted(upload_button) + ")?.textContent === '上传'");
  save_states(*second, "media-chips-wide-light");

  open_media_page(*second, "dark");
  define_played(*second);
  // The database is the same as for the light page, so the fixed clip ids are written a second
  // time, while storeClip and storeImage make new media.
  show_every_state(*second, shared);
  mark_chips(*server, *second, shared);
  save_states(*second, "media-chips-wide-dark");
}

TEST(Media, ChipsAndImagesDrawInANarrowWindow) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  const SharedMedia shared = upload_from_first_device(*server);
  auto narrow = start_signed_in(*server, home_with_window(760, 900));
  for (const std::string scheme : {"light", "dark"}) {
    // Adds the scheme to each failure message, since both rounds run the same lines.
    SCOPED_TRACE(scheme);
    open_media_page(*narrow, scheme);
    define_played(*narrow);
    show_every_state(*narrow, shared);
    mark_chips(*server, *narrow, shared);
    // Nothing is wider than the window.
    EXPECT_EQ(narrow->execute("return [...document.querySelectorAll('[data-media-scene] *')].filter((e) => e.getBoundingClientRect().right > innerWidth + 1).length;"), 0);
    save_states(*narrow, "media-chips-narrow-" + scheme);
  }
}

// Requests for an address are counted while the image is moved closer: none at 400 pixels below
// the view, one after it comes to 150. The image was made by this same program, but the scene
// gives only its hash and no localUri.
TEST(Media, AnImageKnownOnlyByItsHashIsFetchedWithin200PixelsOfTheView) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  auto program = start_signed_in(*server, home_with_window(1280, 860));
  const std::string sha = media(*program, "storeImage", {1200, 900, "远处"})["sha256"];
  ASSERT_EQ(sha.size(), 64u);

  const long since = last_request_seq(*server);
  // The first gap puts the image far below the view; the second leaves room to scroll it well
  // inside.
  media(*program, "show",
        {Json::array({{{"kind", "gap"}, {"height", 3000}},
                      {{"kind", "image"}, {"segment", {{"type", "image"}, {"sha256", sha}, {"width", 1200}, {"height", 900}}}, {"caption", "远处的图片"}},
                      {{"kind", "gap"}, {"height", 1200}}})});
  program->wait_for_selector("[data-image-sha256=" + quoted(sha) + "]");
  // Puts the image's top `below` pixels under the scene's bottom edge.
  const auto scroll_to_below = [&](int below) {
    program->execute(R"js(
      const scene = document.querySelector("[data-media-scene]");
      const image = document.querySelector(`[data-image-sha256="${arguments[0]}"]`);
      scene.scrollTop += image.getBoundingClientRect().top - scene.getBoundingClientRect().bottom - arguments[1];
    )js",
                     Json::array({sha, below}));
  };
  std::this_thread::sleep_for(1s);
  scroll_to_below(400);
  // That no request comes cannot be waited for, so the test gives one time to show up in the log
  // before counting.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(requests_since(*server, since, "/download-url").size(), 0u);
  // Set before the image crosses the limit, so the placeholder stays up while it is scrolled into
  // view and pictured.
  server->control("POST", "/faults", {{"kind", "delay"}, {"method", "GET"}, {"path", "/v3/blobs/image/*/download-url"}, {"ms", 2000}});
  scroll_to_below(150);
  program->wait_for_selector("[aria-label=图片加载中]");
  // The placeholder while the copy downloads keeps the image's shape.
  scroll_to_below(-500);
  save_screenshot(painted_screenshot(*program), "media-image-loading-wide-light.png");
  program->wait_for("[...document.querySelectorAll('img[alt=图片]')].some((img) => img.complete && img.naturalWidth > 0)");
  // Still counted from before the scene was shown, so scrolling further in did not ask a second
  // time.
  EXPECT_EQ(requests_since(*server, since, "/download-url").size(), 1u);
}

// Eight images are lost but one call to `reupload` sends five. A second call with only the clip's
// hash sends one, so the server ends with 5 + 1 = 6 blobs.
TEST(Media, LostImagesAndClipsGoUpAgainFiveAtATime) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  auto program = start_signed_in(*server, home_with_window(1280, 860));
  const std::string note = media(*program, "sql", {"SELECT id FROM chats ORDER BY createdAt LIMIT 1"})[0]["id"];
  Json shas = Json::array();
  for (int i = 0; i < 8; ++i) {
    // The number in the text makes each image's bytes differ; equal images would share one hash
    // and one blob.
    const Json image = media(*program, "storeImage", {640, 480, "丢失 " + std::to_string(i)});
    shas.push_back(image["sha256"]);
    Json segment = image;
    segment["type"] = "image";
    media(*program, "addMessage", {note, "lost-image-" + std::to_string(i), Json::array({segment})});
  }
  const std::string clip = media(*program, "storeClip", {2, true});
  const std::string clip_sha = media(*program, "sql", {"SELECT blobSha256 FROM audio_records WHERE id = ?", {clip}})[0]["blobSha256"];
  // Deleted on the server alone: the program keeps its files and rows, which is what it can upload
  // from. No blob is left after these two lines.
  for (const auto& sha : shas) server->control("DELETE", "/blobs/image/" + sha.get<std::string>());
  server->control("DELETE", "/blobs/audio/" + clip_sha);

  const long since = last_request_seq(*server);
  EXPECT_EQ(media(*program, "reupload", {shas}), 5);
  int puts = 0;
  // Adds 1 for a PUT answered with 200 and 0 for anything else, so failed attempts do not count as
  // uploads.
  for (const auto& entry : requests_since(*server, since, "/upload")) puts += entry["method"] == "PUT" && entry["status"] == 200;
  EXPECT_EQ(puts, 5);
  EXPECT_EQ(media(*program, "reupload", {Json::array({clip_sha})}), 1);
  EXPECT_EQ(server->control("GET", "/state")["counts"]["blobs"], 6);
}

// Clicks the button whose text is `label` inside the sign-in dialog's card.
void click_dialog_button(ProgramSession& program, const std::string& label) {
  // CSS cannot select by text, so a script finds the button and marks it with an attribute for the
  // driver to find and click. The search covers the whole dialog card, not just the element with
  // the test id.
  const Json found = program.execute(R"js(
    const card = document.querySelector("[data-testid=login-dialog]").closest("[role=dialog]");
    const button = [...card.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
    button?.setAttribute("data-e2e-target", "");
    return !!button;
  )js",
                                     Json::array({label}));
  // A failed ASSERT leaves only this helper; the caller runs on to its next wait.
  ASSERT_EQ(found, true) << "no button " << label;
  program.click(program.find("[data-e2e-target]"));
  // The mark is removed so that a later call cannot hit this button again. The click may have
  // closed the dialog and taken the button with it, hence the `?.`.
  program.execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
}

void open_application(ProgramSession& program) {
  program.execute("location.href = new URL('/', location.href).href;");
  // Checking the path first keeps the media page, which may still be loaded just after the
  // assignment, from ending the wait.
  program.wait_for("!location.pathname.includes('e2e-pages') && !!document.querySelector('[data-testid=account-row]')");
}

// Signs in through the sidebar's account row and waits for the first sync to end.
void sign_in_through_the_dialog(ProgramSession& program) {
  // Needs the application page, which has the account row; after the media page call
  // open_application first.
  program.click(program.wait_for_selector("[data-testid=account-row]"));
  program.send_keys(program.wait_for_selector("[data-testid=login-dialog] input[name=username]"), kUser);
  program.send_keys(program.find("[data-testid=login-dialog] input[name=password]"), kPassword);
  click_dialog_button(program, "登录");
  program.wait_for("!document.querySelector('[data-testid=login-dialog]')");
  program.wait_for("document.querySelector('[data-testid=account-row]')?.innerText.includes('alice')");
  // Leaving a page in the middle of a transaction keeps the file locked from the next page's open.
  wait_for_text(program, "已同步", 60s);
}

// A wrong count is recorded as a failure, yet a value is still returned so that the caller can go
// on: the first line, or an empty string if there is none.
std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

// Polls the database file until `sql` answers `expected`.
void wait_for_rows(const fs::path& database, const std::string& sql, const std::string& expected, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines = test_support::sqlite3_lines(database, sql);
    // A row that does not exist yet gives no line and so counts as not ready, the same as a
    // different value.
    if (lines.size() == 1 && lines.front() == expected) return;
    std::this_thread::sleep_for(250ms);
  }
  // FAIL returns from this function only, which must therefore stay void; the test continues after
  // it.
  FAIL() << sql << " never answered " << expected << " (last: " << (lines.empty() ? "nothing" : lines.front()) << ")";
}

// Follows one image and one clip from signed-out storage through sign-in to the server and on to a
// second home, checking the database rows, the note's document and the picture drawn from the
// server.
TEST(Media, MediaInsertedSignedOutIsUploadedOnceTheUserSignsInAndReachesAnotherDevice) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});
  auto program = start_program(*server, home_with_window(1280, 860));
  const fs::path database = program->data_dir() / "tarnwick.sqlite";
  const std::string note = only(test_support::sqlite3_lines(database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));

  open_media_page(*program, "light");
  Json segment = media(*program, "storeImage", {1600, 1200, "离线插入"});
  // Signed out, the stored image has no hash yet; the checks further down would prove nothing if
  // it already had one.
  ASSERT_FALSE(segment.contains("sha256")) << segment.dump();
  segment["type"] = "image";
  media(*program, "addMessage", {note, "offline-image", Json::array({segment})});
  const std::string clip = media(*program, "storeClip", {5, false});
  EXPECT_EQ(server->control("GET", "/state")["counts"]["blobs"], 0);

  open_application(*program);
  sign_in_through_the_dialog(*program);
  // The upload writes the hash back into the message's first segment, so its presence in the row
  // shows that the image has gone up.
  wait_for_rows(database, "SELECT json_extract(segments, '$[0].sha256') IS NOT NULL FROM block_index WHERE id = 'offline-image';", "1", 60s);
  const std::string sha = only(test_support::sqlite3_lines(database, "SELECT json_extract(segments, '$[0].sha256') FROM block_index WHERE id = 'offline-image';"));
  EXPECT_EQ(sha.size(), 64u);
  wait_for_rows(database, "SELECT blobSha256 IS NOT NULL FROM audio_records WHERE id = '" + clip + "';", "1", 60s);
  // The image and the clip, and nothing uploaded twice under another hash.
  EXPECT_EQ(server->control("GET", "/state")["counts"]["blobs"], 2);

  open_media_page(*program, "light");
  // The rows above come from block_index; this reads the images from the note's document, where
  // the hash must have been added while the local path and width stayed as they were.
  const Json in_doc = media(*program, "docImages", {note, "offline-image"});
  ASSERT_EQ(in_doc.size(), 1u);
  EXPECT_EQ(in_doc[0]["sha256"], sha);
  EXPECT_EQ(in_doc[0]["localUri"], segment["localUri"]);
  EXPECT_EQ(in_doc[0]["width"], segment["width"]);

  // A second device of the account draws the image from the server's copy.
  auto second = start_program(*server, home_with_window(1280, 860));
  sign_in_through_the_dialog(*second);
  second->execute("location.hash = '#/chat/' + arguments[0];", Json::array({note}));
  second->wait_for("[...document.querySelectorAll('[data-testid=chat-page] img[alt=图片]')].some((img) => img.complete && img.naturalWidth > 0)", 60s);
  EXPECT_EQ(second->execute("return document.querySelector('[data-testid=chat-page] [data-image-sha256]').dataset.imageSha256;"), sha);
  save_screenshot(painted_screenshot(*second), "media-image-on-second-device-wide-light.png");

  // The clip's row reaches the second device by sync, and the clip plays from the server's copy.
  const fs::path second_database = second->data_dir() / "tarnwick.sqlite";
  // An empty uri beside a hash means that the row came without a local file, so the play below has
  // to fetch the clip.
  wait_for_rows(second_database, "SELECT blobSha256 IS NOT NULL AND uri = '' FROM audio_records WHERE id = '" + clip + "';", "1", 60s);
  open_media_page(*second, "light");
  define_played(*second);
  media(*second, "show", {Json::array({{{"kind", "chip"}, {"audioId", clip}, {"duration", 5}, {"caption", "离线录的"}}})});
  const long since = last_request_seq(*server);
  second->click(second->wait_for_selector("[data-audio-id=" + quoted(clip) + "] button[aria-label=播放语音]"));
  second->wait_for("played(1)", 20s);
  EXPECT_EQ(requests_since(*server, since, "/download-url").size(), 1u);
}

// The file of the private file system on disk that holds `marker`, found
// under the web view's data folder. The web view's storage process may land
// the bytes a moment after the page's write has resolved, so it is looked for
// until it appears.
fs::path disk_file_holding(const fs::path& home, const std::string& marker) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
         it.increment(error)) {
      // Comparing sizes first avoids reading nearly every file under the home. An error on one
      // entry only skips it, since the loop's increment sets `error` afresh; a failed increment
      // ends this walk and the next round starts over.
      if (!it->is_regular_file(error) || it->file_size(error) != marker.size()) continue;
      // Leaves out files of the same content that lie outside the web view's file system folder.
      if (it->path().string().find("FileSystem") == std::string::npos) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text == marker) return it->path();
    }
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  throw std::runtime_error("no file holds " + marker);
}

// Two days back, old enough for the collection to take the file if nothing refers to it.
void age(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48)); }

std::string last_collection(ProgramSession& program) {
  return program.execute("return localStorage.getItem('tarnwick:media-gc:last-run') ?? '';");
}

// All starts share one home, and each block ends its program before the next start. The stamp in
// localStorage decides whether a start collects, so the test removes it whenever it wants a run.
TEST(Media, TheCollectionAtStartRemovesOnlyOldUnreferencedImagesOnceADay) {
  auto server = SyncServer::start();
  auto home = home_with_window(1280, 860);
  std::map<std::string, fs::path> files;
  std::string note;
  {
    auto program = start_program(*server, home);
    const fs::path database = program->data_dir() / "tarnwick.sqlite";
    note = only(test_support::sqlite3_lines(database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));
    open_media_page(*program, "light");
    // Only "unreferenced" may go. "fresh" is too new, "referenced" and "slashed" are named by
    // messages, the latter with a leading slash, and "clip" is old and unreferenced but lies in
    // the audio folder.
    for (const std::string name : {"unreferenced", "fresh", "referenced", "slashed", "clip"}) {
      const std::string folder = name == "clip" ? "audio" : "media";
      const std::string path = media(*program, "writeText", {folder, name, folder == "audio" ? ".m4a" : ".jpg", "marker of " + name});
      if (name == "referenced") media(*program, "addMessage", {note, "refers", Json::array({{{"type", "image"}, {"localUri", path}}})});
      if (name == "slashed") media(*program, "addMessage", {note, "refers-slashed", Json::array({{{"type", "image"}, {"localUri", "/" + path}}})});
      // Found by content, because the web view's own files on disk are what the test must age and
      // check.
      files[name] = disk_file_holding(home->path(), "marker of " + name);
    }
    for (const auto& [name, file] : files) {
      if (name != "fresh") age(file);
    }
    // A stamp left by this first start would keep the next one from collecting on the same day.
    program->execute("localStorage.removeItem('tarnwick:media-gc:last-run');");
  }

  const auto started = std::chrono::steady_clock::now();
  {
    auto program = start_program(*server, home);
    program->wait_for("!!localStorage.getItem('tarnwick:media-gc:last-run')", 60s);
    EXPECT_FALSE(fs::exists(files["unreferenced"]));
    for (const std::string name : {"fresh", "referenced", "slashed", "clip"}) EXPECT_TRUE(fs::exists(files[name])) << name;
    // `started` was taken before the launch, so this shows that the collection does not come in
    // the first 15 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 15s);

    // A second start the same day collects nothing, however old the file.
    open_media_page(*program, "light");
    media(*program, "writeText", {"media", "later", ".jpg", "marker of later"});
    files["later"] = disk_file_holding(home->path(), "marker of later");
    age(files["later"]);
  }
  std::string stamp;
  {
    auto program = start_program(*server, home);
    stamp = last_collection(*program);
    // Outlasts the 15 seconds checked above, giving a collection that wrongly ran time to show
    // itself.
    std::this_thread::sleep_for(18s);
    EXPECT_TRUE(fs::exists(files["later"]));
    // An unchanged stamp shows that no run was recorded, not merely that the file survived one.
    EXPECT_EQ(last_collection(*program), stamp);
  }

  // A block that cannot be read might name any file: nothing goes.
  test_support::sqlite3_write(home->path() / "data" / "com.morvelan.tarnwick" / "tarnwick.sqlite",
                              "UPDATE block_index SET segments = '[{' WHERE id = 'refers';");
  {
    auto program = start_program(*server, home);
    // localStorage can be reached only from a running page, so this start serves just to clear the
    // stamp; the next one does the collecting.
    program->execute("localStorage.removeItem('tarnwick:media-gc:last-run');");
  }
  auto program = start_program(*server, home);
  // The stamp is written even when the run removes nothing, so it marks the moment from which the
  // file's survival means something.
  program->wait_for("!!localStorage.getItem('tarnwick:media-gc:last-run')", 60s);
  // The file is old and no message names it, so only the unreadable block can have kept it.
  EXPECT_TRUE(fs::exists(files["later"]));
}

}  // namespace
}  // namespace e2e
