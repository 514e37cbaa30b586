// Voice clips and images from the composer of the real program, signed in
// against the test sync server: a clip recorded from the mock microphone is
// stored, uploaded, played and seeked; a chosen photo is scaled upright and
// uploaded. Screenshots of the recording bar, the hold-to-record overlay,
// the choice sheet and the composer with a thumbnail go to test-artifacts/
// for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/sqlite3_cli.h"
#include "test_support/temp_dir.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::sqlite3_lines;
using test_support::sqlite3_write;

constexpr char kComposer[] = "[data-testid=composer-input]";
constexpr char kPassword[] = "password-1";

std::string js_text(const std::string& text) { return Json(text).dump(); }

std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

void wait_for_text(ProgramSession& program, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  program.wait_for("document.body.innerText.includes(" + js_text(text) + ")", timeout);
}

// Clicks the first `selector` element whose text or label is `label`.
void click_labelled(ProgramSession& program, const std::string& selector, const std::string& label) {
  const Json found = program.execute(R"js(
    const target = [...document.querySelectorAll(arguments[0])].find(
      (e) => e.textContent.trim() === arguments[1] || e.getAttribute("aria-label") === arguments[1]);
    target?.setAttribute("data-e2e-target", "");
    return !!target;
  )js",
                                     Json::array({selector, label}));
  ASSERT_EQ(found, true) << "no " << selector << " labelled " << label;
  program.click(program.find("[data-e2e-target]"));
  program.execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
}

// Closes the toasts the page shows, which lie over the composer.
void dismiss_toasts(ProgramSession& program) {
  program.execute("document.querySelectorAll('[aria-live=polite] button[aria-label=关闭]').forEach((b) => b.click());");
  program.wait_for("!document.querySelector('[aria-live=polite] [role=status], [aria-live=polite] [role=alert]')");
}

struct Device {
  std::unique_ptr<SyncServer> server;
  std::unique_ptr<ProgramSession> program;
  fs::path database;
  std::string chat_id;
  std::string workspace_id;
};

// Starts the program against a fresh server, signs up through the dialog and
// opens the seeded note. A newer workspace is added beside the note's, so a
// clip filed under the newest workspace would show.
Device start_signed_in(int width = 1280, int height = 800) {
  Device device;
  device.server = SyncServer::start();
  device.server->control("POST", "/users", {{"username", "alice"}, {"password", kPassword}});
  ProgramSession::Options options;
  options.home = home_with_window(width, height);
  options.env["TARNWICK_API_BASE_URL"] = device.server->base_url();
  device.program = ProgramSession::start(options);
  auto& program = *device.program;
  program.wait_for("!!document.querySelector('[data-testid=home-page]')");
  program.wait_until_settled();
  device.database = program.data_dir() / "tarnwick.sqlite";
  const auto note = only(sqlite3_lines(device.database, "SELECT id, workspaceId FROM chats ORDER BY createdAt LIMIT 1;"));
  device.chat_id = note.substr(0, note.find('|'));
  device.workspace_id = note.substr(note.find('|') + 1);
  sqlite3_write(device.database,
                "INSERT INTO workspaces (id, name, createdAt, updatedAt) VALUES ('ws-newer', '更新的空间', 1, 9999999999999);");
  // A page that read while the tool wrote may have failed a read: start it afresh.
  program.execute("window.__reloading = true; location.reload();");
  program.wait_for("!window.__reloading && !!document.querySelector('[data-testid=home-page]')");
  program.wait_until_settled();
  program.click(program.wait_for_selector("[data-testid=account-row]"));
  program.send_keys(program.wait_for_selector("[data-testid=login-dialog] input[name=username]"), "alice");
  program.send_keys(program.find("[data-testid=login-dialog] input[name=password]"), kPassword);
  program.press_keys({key::kEnter});
  program.wait_for("document.querySelector('[data-testid=account-row]')?.innerText.includes('alice')");
  program.wait_for("document.body.innerText.includes('已同步')", 30s);
  dismiss_toasts(program);
  program.execute("location.hash = '#/chat/' + arguments[0];", Json::array({device.chat_id}));
  program.wait_for_selector("[data-testid=chat-page][data-chat-id=" + js_text(device.chat_id) + "] " + kComposer);
  return device;
}

// The bytes of a private file of the page, as lower-case hex.
std::string private_file_hex(ProgramSession& program, const std::string& path) {
  return program
      .execute_async(R"js(
    (async () => {
      let folder = await navigator.storage.getDirectory();
      const parts = arguments[0].split("/");
      for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part);
      const bytes = new Uint8Array(await (await (await folder.getFileHandle(parts.at(-1))).getFile()).arrayBuffer());
      return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
    })().then(done, (error) => done("error: " + error));
  )js",
                     Json::array({path}))
      .get<std::string>();
}

// The names of the page's private files in `folder`.
Json private_files(ProgramSession& program, const std::string& folder) {
  return program.execute_async(R"js(
    (async () => {
      const names = [];
      let handle;
      try { handle = await (await navigator.storage.getDirectory()).getDirectoryHandle(arguments[0]); } catch { return names; }
      for await (const name of handle.keys()) names.push(name);
      return names.sort();
    })().then(done, (error) => done("error: " + error));
  )js",
                               Json::array({folder}));
}

// What the server stores for a blob: "contentType|sizeBytes|hex of the bytes".
std::string server_blob(const SyncServer& server, const std::string& kind, const std::string& sha256) {
  const auto rows = sqlite3_lines(server.state_dir() / "sync-server.sqlite",
                                  "SELECT contentType || '|' || sizeBytes || '|' || lower(hex(data)) FROM blobs WHERE kind = '" +
                                      kind + "' AND sha256 = '" + sha256 + "';");
  return rows.empty() ? "" : rows.front();
}

// Waits until the recording bar (or `selector`) shows at least `seconds`.
void wait_recorded_in(ProgramSession& program, const std::string& selector, double seconds,
                      std::chrono::milliseconds timeout = 20s) {
  program.wait_for("Number(/([0-9]+\\.[0-9])s/.exec(document.querySelector(" + js_text(selector) +
                       ")?.innerText ?? '')?.[1]) >= " + std::to_string(seconds),
                   timeout);
}

void wait_recorded(ProgramSession& program, double seconds, std::chrono::milliseconds timeout = 20s) {
  wait_recorded_in(program, "[data-testid=recording-bar]", seconds, timeout);
}

// Has the page itself press "完成" once the recording bar shows `seconds`
// (0: the moment the bar is added): WebDriver's round trips, or a timer on a
// loaded machine, can let the clip run on well past that.
void stop_recording_from_page_at(ProgramSession& program, double seconds) {
  program.execute(R"js(
    const seconds = arguments[0];
    const stop = new MutationObserver(() => {
      const bar = document.querySelector("[data-testid=recording-bar]");
      if (!bar) return;
      const shown = Number(/([0-9]+\.[0-9])s/.exec(bar.innerText)?.[1] ?? 0);
      if (seconds > 0 && !(shown >= seconds)) return;
      stop.disconnect();
      [...bar.querySelectorAll("button")].find((b) => b.textContent.trim() === "完成").click();
    });
    stop.observe(document.body, { childList: true, subtree: true, characterData: true });
  )js",
                  Json::array({seconds}));
}

TEST(ComposerMedia, ARecordedClipIsStoredUploadedPlayedAndSeeked) {
  auto device = start_signed_in();
  auto& program = *device.program;
  auto& server = *device.server;
  // The first upload fails, so the clip stays on this device a while.
  server.control("POST", "/faults", {{"kind", "status"}, {"status", 500}, {"method", "PUT"}, {"path", "/v3/blobs/audio/*/upload"}});

  stop_recording_from_page_at(program, 5);
  click_labelled(program, "button", "录制语音");
  wait_for_text(program, "录音已保存在本机，但还没上传到服务器", 40s);

  // Stored under the note's workspace, and not recorded for sync while it has no hash.
  const auto row = only(sqlite3_lines(device.database,
                                      "SELECT id, uri, workspaceId, contentType, coalesce(blobSha256, ''), duration FROM audio_records;"));
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const auto bar = row.find('|', start);
    fields.push_back(row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  ASSERT_EQ(fields.size(), 6u) << row;
  const std::string audio_id = fields[0];
  const std::string uri = fields[1];
  EXPECT_EQ(uri, "audio/" + audio_id + ".m4a");
  EXPECT_EQ(audio_id.size(), 36u);
  EXPECT_EQ(fields[2], device.workspace_id);
  EXPECT_EQ(fields[3], "audio/mp4");
  EXPECT_EQ(fields[4], "");
  EXPECT_NEAR(std::stod(fields[5]), 5.0, 0.4);
  EXPECT_EQ(sqlite3_lines(device.database, "SELECT count(*) FROM sync_outbox_v2 WHERE entityType IN ('audio', 'audio_record');"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(private_files(program, "audio"), Json::array({audio_id + ".m4a"}));

  // The toast's retry uploads the clip; the server then holds the same bytes and the clip's row.
  click_labelled(program, "button", "重试上传");
  wait_for_text(program, "已上传，其他设备可以播放了");
  const std::string sha = only(sqlite3_lines(device.database, "SELECT blobSha256 FROM audio_records;"));
  ASSERT_EQ(sha.size(), 64u);
  const std::string local = private_file_hex(program, uri);
  EXPECT_EQ(server_blob(server, "audio", sha), "audio/mp4|" + std::to_string(local.size() / 2) + "|" + local);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string entity;
  while (entity.empty() && std::chrono::steady_clock::now() < deadline) {
    const Json state = server.control("GET", "/state");
    for (const auto& row : state["entities"]) {
      if (row.value("entityId", "") == audio_id) entity = row.dump();
    }
    if (entity.empty()) std::this_thread::sleep_for(200ms);
  }
  ASSERT_FALSE(entity.empty()) << "the clip's row never reached the server";
  EXPECT_NE(entity.find("\"workspaceId\":" + js_text(device.workspace_id)), std::string::npos) << entity;
  EXPECT_NE(entity.find(sha), std::string::npos) << entity;

  // A recording too short to keep leaves no row and no file.
  dismiss_toasts(program);
  stop_recording_from_page_at(program, 0);
  click_labelled(program, "button", "录制语音");
  wait_for_text(program, "这段录音没能保存，请重试（或被系统中断）");
  EXPECT_EQ(sqlite3_lines(device.database, "SELECT count(*) FROM audio_records;"), std::vector<std::string>{"1"});
  EXPECT_EQ(private_files(program, "audio"), Json::array({audio_id + ".m4a"}));
  dismiss_toasts(program);

  program.click(program.find("[data-testid=composer-send]"));
  program.wait_for("document.querySelector(" + js_text(kComposer) + ").value === ''");

  // After a reload the clip states its length: the bar shows 0:05 at once, it
  // plays past 4 s, and a click at 70 % of the bar lands near 3.5 s.
  program.execute("window.__reloading = true; location.reload();");
  program.wait_for(std::string("!window.__reloading && !!document.querySelector('") + kComposer + "')");
  program.execute(R"js(
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () { window.__clip = this; return play.call(this); };
  )js");
  program.click(program.wait_for_selector("[data-audio-id=" + js_text(audio_id) + "] button[aria-label=播放语音]"));
  program.wait_for_selector("[data-testid=audio-player-bar]");
  EXPECT_EQ(program.execute("return document.querySelector('[data-testid=audio-player-time]').innerText;"), "0:00 / 0:05");
  program.wait_for("window.__clip?.currentTime >= 1.5", 10s);
  save_screenshot(painted_screenshot(program), "composer-clip-playing-wide-light.png");
  // The file holds what the capture delivered: on a loaded machine it may
  // have dropped some of the 5 s, so the clip is played and sought by its own
  // length, and the bar then states that length.
  const double length = program.execute("return window.__clip.duration;").get<double>();
  EXPECT_GT(length, 3.0);
  EXPECT_LT(length, 5.3);
  program.wait_for("window.__clip.currentTime >= window.__clip.duration - 1", 10s);
  EXPECT_EQ(program.execute("return document.querySelector('[data-testid=audio-player-time]').innerText.split(' / ')[1];"),
            "0:0" + std::to_string(static_cast<int>(std::lround(length))));

  const Json bar = program.execute(R"js(
    const box = document.querySelector("[data-testid=audio-player-bar] [role=slider]").getBoundingClientRect();
    return { x: Math.round(box.left + box.width * 0.7), y: Math.round(box.top + box.height / 2) };
  )js");
  PointerActions seek;
  seek.move_to({bar["x"].get<int>(), bar["y"].get<int>()}).press().release();
  program.perform(seek);
  program.wait_for("window.__clip.seeking === false", 5s);
  EXPECT_NEAR(program.execute("return window.__clip.currentTime;").get<double>(), 0.7 * length, 0.35);
}

// Reloads the page in `scheme` and opens the note `chat_id`. The note is
// opened only once the new page has settled: a reload during a start opens
// the next page in safe mode.
void open_note_in(ProgramSession& program, const std::string& chat_id, const std::string& scheme) {
  program.execute("localStorage.setItem('tarnwick.color-scheme', arguments[0]); window.__reloading = true; location.reload();",
                  Json::array({scheme}));
  program.wait_for("!window.__reloading && !!document.body");
  program.wait_until_settled();
  program.execute("location.hash = '#/chat/' + arguments[0];", Json::array({chat_id}));
  program.wait_for_selector("[data-testid=chat-page][data-chat-id=" + js_text(chat_id) + "] " + kComposer);
}

// The page as on a touch screen: no fine pointer, and a finger's pointer
// events, which WebDriver cannot send (the pointer capture of a made-up
// finger is a no-op). The composer reads the query again when it renders.
void become_touch_screen(ProgramSession& program) {
  program.execute(R"js(
    const real = window.matchMedia.bind(window);
    window.matchMedia = (query) => query.includes("pointer: fine") ? { ...real(query), matches: false, addEventListener() {}, removeEventListener() {} } : real(query);
    Element.prototype.setPointerCapture = () => {};
    window.__finger = (type, dy) => {
      const button = document.querySelector("button[aria-label=按住录音，上滑取消]");
      const box = button.getBoundingClientRect();
      button.dispatchEvent(new PointerEvent(type, { pointerType: "touch", pointerId: 7, bubbles: true, cancelable: true,
        clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 - dy }));
    };
  )js");
  // A keystroke re-renders the composer, which then asks the query again.
  dismiss_toasts(program);
  program.click(program.find(kComposer));
  program.type_keys("a");
  program.press_keys({key::kBackspace});
  program.wait_for_selector("button[aria-label=按住录音，上滑取消]");
}

// Holds the microphone button, slides up until lifting would cancel, back
// down, and lifts: the overlay in both states and the choice sheet are
// saved as `name`-*.png; the clip is then discarded.
void hold_to_record(ProgramSession& program, const std::string& name) {
  become_touch_screen(program);
  program.execute("window.__finger('pointerdown', 0);");
  program.wait_for("/录音中/.test(document.querySelector('[data-testid=recording-overlay]')?.innerText ?? '')");
  wait_recorded_in(program, "[data-testid=recording-overlay]", 1.2);
  save_screenshot(painted_screenshot(program), name + "-overlay.png");
  program.execute("window.__finger('pointermove', 30); window.__finger('pointermove', 70);");
  program.wait_for("document.querySelector('[data-testid=recording-overlay]')?.innerText.includes('松开取消')");
  save_screenshot(painted_screenshot(program), name + "-overlay-cancel.png");
  program.execute("window.__finger('pointermove', 10); window.__finger('pointerup', 10);");
  program.wait_for_selector("[role=dialog][aria-label=处理这段录音]");
  EXPECT_EQ(program.execute("return !!document.querySelector('[data-testid=recording-overlay]');"), false);
  // The sheet slides in.
  program.execute_async("setTimeout(done, 400);");
  save_screenshot(painted_screenshot(program), name + "-choice.png");
  click_labelled(program, "[role=dialog] button", "丢弃这段录音");
  program.wait_for("!document.querySelector('[role=dialog][aria-label=处理这段录音]')");
}

// A program signed out in a window `width` wide, once settled, and the id of
// the note it seeded.
std::pair<std::unique_ptr<ProgramSession>, std::string> start_on_seeded_note(int width) {
  ProgramSession::Options options;
  options.home = home_with_window(width, 760);
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  const fs::path database = program->data_dir() / "tarnwick.sqlite";
  std::string chat_id = only(sqlite3_lines(database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));
  return {std::move(program), std::move(chat_id)};
}

TEST(ComposerMedia, TheRecordingBarOverlayAndChoiceSheetDrawInLightAndDarkWideAndNarrow) {
  for (const auto& [width, layout] : std::vector<std::pair<int, std::string>>{{1280, "wide"}, {960, "narrow"}}) {
    auto [program, chat_id] = start_on_seeded_note(width);
    for (const std::string scheme : {"light", "dark"}) {
      SCOPED_TRACE(layout + " " + scheme);
      open_note_in(*program, chat_id, scheme);
      click_labelled(*program, "button", "录制语音");
      wait_recorded(*program, 1.5);
      const Json fits = program->execute(R"js(
        const bar = document.querySelector("[data-testid=recording-bar]");
        const box = bar.getBoundingClientRect();
        const buttons = [...bar.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
        return box.right <= innerWidth && buttons.every((b) => b.right <= box.right && b.width > 0);
      )js");
      EXPECT_EQ(fits, true);
      save_screenshot(painted_screenshot(*program), "composer-recording-bar-" + layout + "-" + scheme + ".png");
      click_labelled(*program, "[data-testid=recording-bar] button", "完成");
      program->wait_for_selector(kComposer);
      // Signed out, the clip stays on this device and says so.
      wait_for_text(*program, "录音已保存在本机，但还没上传到服务器");
      hold_to_record(*program, "composer-hold-" + layout + "-" + scheme);
    }
  }
}

// A JPEG of `width` x `height` made in the page, with EXIF orientation 6
// (the camera was turned: shown turned a quarter clockwise).
std::vector<std::uint8_t> turned_photo(ProgramSession& program, int width, int height) {
  const std::string hex = program
                              .execute_async(R"js(
    const canvas = document.createElement("canvas");
    canvas.width = arguments[0];
    canvas.height = arguments[1];
    const context = canvas.getContext("2d");
    const gradient = context.createLinearGradient(0, 0, canvas.width, canvas.height);
    gradient.addColorStop(0, "#0ea5e9");
    gradient.addColorStop(1, "#f97316");
    context.fillStyle = gradient;
    context.fillRect(0, 0, canvas.width, canvas.height);
    // The top-left quarter marks which way is up.
    context.fillStyle = "#111827";
    context.fillRect(0, 0, canvas.width / 2, canvas.height / 2);
    canvas.toBlob(async (blob) => {
      const jpeg = new Uint8Array(await blob.arrayBuffer());
      const exif = [0xff, 0xe1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00,
                    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
                    0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00];
      const bytes = [...jpeg.slice(0, 2), ...exif, ...jpeg.slice(2)];
      done(Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join(""));
    }, "image/jpeg", 0.92);
  )js",
                                              Json::array({width, height}))
                              .get<std::string>();
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(ComposerMedia, AChosenPhotoIsStoredUprightScaledAndUploaded) {
  auto device = start_signed_in();
  auto& program = *device.program;
  test_support::TempDir folder;
  const fs::path photo = folder.path() / "turned-photo.jpg";
  {
    const auto bytes = turned_photo(program, 4000, 3000);
    ASSERT_GT(bytes.size(), 100000u);
    std::ofstream out(photo, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A web view driven by WebDriver never shows the GTK file chooser (the
  // driver answers the page's file request itself), so the photo is chosen
  // the driver's way: its path typed into the composer's file input.
  EXPECT_EQ(program.execute("return document.querySelector('button[aria-label=插入图片]')?.title;"), "插入图片（自动压缩，原图最大 24MB）");
  program.send_keys(program.find("[data-testid=composer] input[type=file]"), photo.string());
  program.wait_for("!!document.querySelector('[data-testid=composer] img[src^=blob]')?.complete", 30s);
  save_screenshot(painted_screenshot(program), "composer-image-thumbnail-wide-light.png");
  program.click(program.find("[data-testid=composer-send]"));
  program.wait_for("!document.querySelector('[data-testid=composer] img')");

  const auto segments = only(sqlite3_lines(device.database, "SELECT segments FROM block_index WHERE segments LIKE '%\"image\"%';"));
  const Json image = Json::parse(segments)[0];
  EXPECT_EQ(image["type"], "image");
  EXPECT_EQ(image["contentType"], "image/jpeg");
  EXPECT_EQ(image["width"], 1536);
  EXPECT_EQ(image["height"], 2048);
  const std::string local_uri = image["localUri"];
  EXPECT_EQ(local_uri.rfind("media/", 0), 0u) << local_uri;
  EXPECT_EQ(local_uri.substr(local_uri.size() - 4), ".jpg");
  ASSERT_TRUE(image["sha256"].is_string());
  const std::string local = private_file_hex(program, local_uri);
  EXPECT_EQ(image["sizeBytes"], local.size() / 2);
  EXPECT_EQ(server_blob(*device.server, "image", image["sha256"]), "image/jpeg|" + std::to_string(local.size() / 2) + "|" + local);

  // Upright: the dark corner, top-left in the camera's frame, is now top-right.
  const Json corners = program.execute_async(R"js(
    (async () => {
      let folder = await navigator.storage.getDirectory();
      const parts = arguments[0].split("/");
      folder = await folder.getDirectoryHandle(parts[0]);
      const bitmap = await createImageBitmap(await (await folder.getFileHandle(parts[1])).getFile(), { imageOrientation: "none" });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const shade = (x, y) => { const [r, g, b] = context.getImageData(x, y, 1, 1).data; return r + g + b < 150 ? "dark" : "light"; };
      return { topLeft: shade(100, 100), topRight: shade(bitmap.width - 100, 100), bottomLeft: shade(100, bitmap.height - 100) };
    })().then(done, (error) => done("error: " + error));
  )js",
                                             Json::array({local_uri}));
  EXPECT_EQ(corners, (Json{{"topLeft", "light"}, {"topRight", "dark"}, {"bottomLeft", "light"}}));
}

TEST(ComposerMedia, TheComposerWithAThumbnailDrawsInLightAndDarkWideAndNarrow) {
  for (const auto& [width, layout] : std::vector<std::pair<int, std::string>>{{1280, "wide"}, {960, "narrow"}}) {
    auto [program, chat_id] = start_on_seeded_note(width);
    for (const std::string scheme : {"light", "dark"}) {
      SCOPED_TRACE(layout + " " + scheme);
      open_note_in(*program, chat_id, scheme);
      // A pasted picture goes the same way as a chosen one.
      program->execute(R"js(
        const canvas = document.createElement("canvas");
        canvas.width = 640;
        canvas.height = 480;
        const context = canvas.getContext("2d");
        context.fillStyle = "#22c55e";
        context.fillRect(0, 0, 640, 480);
        context.fillStyle = "#1e3a8a";
        context.fillRect(160, 120, 320, 240);
        canvas.toBlob((blob) => {
          const data = new DataTransfer();
          data.items.add(new File([blob], "pasted.png", { type: "image/png" }));
          document.querySelector("[data-testid=composer-input]").dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        }, "image/png");
      )js");
      program->wait_for("!!document.querySelector('[data-testid=composer] img[src^=blob]')?.complete", 20s);
      wait_for_text(*program, "图片已保存在本机，但还没上传到服务器");
      save_screenshot(painted_screenshot(*program), "composer-image-thumbnail-" + layout + "-" + scheme + ".png");
    }
  }
}

TEST(ComposerMedia, PrivateFilesMayGrowPastTheEnginesDefaultQuota) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  const Json quota = program->execute_async("navigator.storage.estimate().then((e) => done(e.quota), (e) => done(String(e)));");
  ASSERT_TRUE(quota.is_number()) << quota.dump();
  // WebKitGTK 2.50's default is 1 GiB for any disk (writes then stopped
  // near 960 MiB); the program's shares of the volume give far more.
  EXPECT_GT(quota.get<double>(), 2.0 * 1024 * 1024 * 1024);
}

}  // namespace
}  // namespace e2e
