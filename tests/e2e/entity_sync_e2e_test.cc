// Two real programs signed in to one account through the window, kept in
// step by the test sync server: each one's notes reach the other, a third
// device's change arrives by the event stream (also with the window closed
// to the tray), both catch up after a server restart, and a refused change
// shows in the indicator and the status dialog until it is retried.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "program_session.h"
#include "sync_server.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "pair_user";
constexpr char kPassword[] = "password-1234";

// A program and where it shows the sync status: the sidebar's indicator on
// wide windows, the sync row of the "我" tab on narrow ones.
struct Device {
  std::string name;
  bool narrow = false;
  std::unique_ptr<ProgramSession> program;
  // A script expression for the element showing the sync status.
  std::string status() const {
    return narrow ? "[...document.querySelectorAll('[data-testid=me-page] button')].find((b) => b.innerText.startsWith('云同步'))"
                  : "document.querySelector('[data-testid=sync-indicator]')";
  }
};

Json query(ProgramSession& program, const std::string& sql, Json params = Json::array()) {
  const Json answer = program.invoke("db_exec", {{"mode", "query"}, {"sql", sql}, {"params", std::move(params)}});
  if (!answer.contains("ok")) throw std::runtime_error("query failed: " + answer.dump());
  return answer["ok"]["rows"];
}

void run(ProgramSession& program, const std::string& sql, Json params) {
  const Json answer = program.invoke("db_exec", {{"mode", "run"}, {"sql", sql}, {"params", std::move(params)}});
  if (!answer.contains("ok")) throw std::runtime_error("statement failed: " + answer.dump());
}

// Polls `sql` until its first row's first value is `expected`.
void wait_for_value(ProgramSession& program, const std::string& sql, const Json& params, const Json& expected,
                    std::chrono::milliseconds timeout = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Json rows;
  while (std::chrono::steady_clock::now() < deadline) {
    rows = query(program, sql, params);
    if (!rows.empty() && rows[0].begin().value() == expected) return;
    std::this_thread::sleep_for(100ms);
  }
  FAIL() << sql << " " << params.dump() << " gave " << rows.dump() << ", not " << expected.dump();
}

void wait_for_status(Device& device, const std::string& text) {
  device.program->wait_for(device.status() + "?.innerText.includes(" + Json(text).dump() + ")");
}

void click_status(Device& device) {
  device.program->execute(device.status() + ".setAttribute('data-e2e-target', '');");
  device.program->click(device.program->find("[data-e2e-target]"));
  device.program->execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
}

// On a narrow window, the "我" tab, which holds the account and the sync row.
void show_account_tab(Device& device) {
  if (!device.narrow) return;
  const Json found = device.program->execute(R"js(
    const tab = [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "我");
    tab?.setAttribute("data-e2e-target", "");
    return !!tab;
  )js");
  ASSERT_EQ(found, true) << "no tab 我";
  device.program->click(device.program->find("[data-e2e-target]"));
  device.program->execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
  device.program->wait_for_selector("[data-testid=me-page]");
}

void sign_in(Device& device) {
  ProgramSession& program = *device.program;
  show_account_tab(device);
  if (device.narrow) {
    program.execute("[...document.querySelectorAll('[data-testid=me-page] button')].find((b) => b.textContent.trim() === '登录').setAttribute('data-e2e-target', '');");
    program.click(program.find("[data-e2e-target]"));
    program.execute("document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');");
  } else {
    program.click(program.wait_for_selector("[data-testid=account-row]"));
  }
  program.send_keys(program.wait_for_selector("input[name=username]"), kUser);
  program.send_keys(program.find("input[name=password]"), kPassword);
  click_button(program, "[role=dialog]", "登录");
  program.wait_for("!document.querySelector('[data-testid=login-dialog]')");
  program.wait_for("document.body.innerText.includes('" + std::string(kUser) + "')");
}

std::string seed_note_of(ProgramSession& program) {
  const Json rows = query(program, "SELECT id FROM chats WHERE deletedAt IS NULL ORDER BY createdAt LIMIT 1");
  if (rows.empty()) throw std::runtime_error("no seed note");
  return rows[0]["id"];
}

// A title change of `note_id` pushed by a third device of the account.
void push_as_third_device(SyncServer& server, const std::string& note_id, const std::string& title) {
  const Json state = server.control("GET", "/state");
  for (const auto& entity : state["entities"]) {
    if (entity["entityType"] != "chat" || entity["entityId"] != note_id) continue;
    Json record = entity["data"];
    record["title"] = title;
    record["updatedAt"] = record.value("updatedAt", 0) + 1;
    server.control("POST", std::string("/as/") + kUser + "/push",
                   {{"deviceId", "third-device"},
                    {"changes", Json::array({{{"changeId", "third-" + title},
                                              {"entityType", "chat"},
                                              {"entityId", note_id},
                                              {"operation", "upsert"},
                                              {"baseRev", entity["rev"]},
                                              {"entity", record}}})}});
    return;
  }
  FAIL() << "the server has no note " << note_id;
}

void expect_title_everywhere(Device& a, Device& b, const std::string& note_id, const std::string& title) {
  for (Device* device : {&a, &b}) {
    SCOPED_TRACE(device->name);
    wait_for_value(*device->program, "SELECT title FROM chats WHERE id = ?", Json::array({note_id}), title);
  }
}

void set_scheme(Device& device, const std::string& scheme) {
  device.program->execute("localStorage.setItem('tarnwick.color-scheme', arguments[0]); location.reload();", Json::array({scheme}));
  device.program->wait_for("!!document.querySelector('[data-testid=home-page]') && document.documentElement.classList.contains('dark') === " +
                           std::string(scheme == "dark" ? "true" : "false"));
  show_account_tab(device);
}

TEST(EntitySync, TwoProgramsOfOneAccountStayInStep) {
  auto server = SyncServer::start();
  server->control("POST", "/users", {{"username", kUser}, {"password", kPassword}});

  Device wide{"wide", false, nullptr};
  Device narrow{"narrow", true, nullptr};
  for (auto [device, size] : {std::pair{&wide, std::pair{1280, 860}}, std::pair{&narrow, std::pair{960, 760}}}) {
    ProgramSession::Options options;
    options.home = home_with_window(size.first, size.second);  // each its own home, lock and bus
    options.env["TARNWICK_API_BASE_URL"] = server->base_url();
    device->program = ProgramSession::start(options);
    device->program->wait_for("!!document.querySelector('[data-testid=home-page]')");
    // GLib decides whether the page counts itself online; all else rests on it.
    ASSERT_EQ(device->program->execute("return navigator.onLine;"), true) << device->name;
  }

  const std::string wide_note = seed_note_of(*wide.program);
  const std::string narrow_note = seed_note_of(*narrow.program);
  for (Device* device : {&wide, &narrow}) {
    SCOPED_TRACE(device->name);
    sign_in(*device);
    wait_for_status(*device, "已同步");
  }
  // Each seed note reaches the other program.
  wait_for_value(*wide.program, "SELECT COUNT(*) FROM chats WHERE id = ?", Json::array({narrow_note}), 1);
  wait_for_value(*narrow.program, "SELECT COUNT(*) FROM chats WHERE id = ?", Json::array({wide_note}), 1);
  for (Device* device : {&wide, &narrow}) {
    save_screenshot(painted_screenshot(*device->program), "entity-sync-synced-" + device->name + "-light.png");
  }

  // A third device's change arrives by the stream, without any action here.
  push_as_third_device(*server, wide_note, "第三台设备改的");
  expect_title_everywhere(wide, narrow, wide_note, "第三台设备改的");

  // Also with the window closed to the tray.
  wide.program->request_close();
  for (int i = 0; i < 100 && wide.program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(wide.program->window_mapped());
  push_as_third_device(*server, wide_note, "窗口收起时改的");
  expect_title_everywhere(wide, narrow, wide_note, "窗口收起时改的");
  // A second launch shows the window again.
  ASSERT_EQ(run_to_end(desktop_binary(), {}, wide.program->environment(), 10s), 0);
  for (int i = 0; i < 100 && !wide.program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(wide.program->window_mapped());

  // A restart on the same port, within a second: both streams reconnect and catch up.
  server->restart();
  push_as_third_device(*server, narrow_note, "重启之后改的");
  expect_title_everywhere(wide, narrow, narrow_note, "重启之后改的");

  // A change the server refuses, naming it, on each program: the status
  // counts it and the dialog lists it until it is retried.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (Device* device : {&wide, &narrow}) {
    SCOPED_TRACE(device->name);
    const std::string& note = device == &wide ? wide_note : narrow_note;
    const std::string refused_change = "e2e-refused-" + device->name;
    wait_for_status(*device, "已同步");
    server->control("POST", "/faults",
                    {{"method", "POST"},
                     {"path", "/v3/sync/push"},
                     {"kind", "status"},
                     {"status", 400},
                     {"code", "SCHEMA_VIOLATION"},
                     {"message", "标题不合规"},
                     {"details", {{"changeId", refused_change}}}});
    run(*device->program, "UPDATE chats SET title = ? WHERE id = ?", Json::array({"被拒的标题 " + device->name, note}));
    run(*device->program,
        "INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, createdAt) VALUES (?, 'chat', ?, 'upsert', ?)",
        Json::array({refused_change, note, now_ms}));
    click_status(*device);
    wait_for_status(*device, "1 项未上传");

    for (const std::string scheme : {"light", "dark"}) {
      SCOPED_TRACE(scheme);
      if (scheme == "dark") set_scheme(*device, scheme);
      wait_for_status(*device, "1 项未上传");
      save_screenshot(painted_screenshot(*device->program), "entity-sync-refused-status-" + device->name + "-" + scheme + ".png");
      click_status(*device);
      device->program->wait_for("document.querySelector('[data-testid=sync-quarantined]')?.innerText.includes('标题不合规')");
      EXPECT_NE(device->program->execute("return document.querySelector('[role=dialog]').innerText;").get<std::string>().find("有 1 项改动没能上传成功"),
                std::string::npos);
      save_screenshot(painted_screenshot(*device->program), "entity-sync-refused-dialog-" + device->name + "-" + scheme + ".png");
      if (scheme == "light") {
        click_button(*device->program, "[role=dialog]", "关闭");
        device->program->wait_for("!document.querySelector('[data-testid=sync-status-dialog]')");
      }
    }
    click_button(*device->program, "[role=dialog]", "重试未上传项");
    wait_for_status(*device, "已同步");
  }
  expect_title_everywhere(wide, narrow, wide_note, "被拒的标题 wide");
  expect_title_everywhere(wide, narrow, narrow_note, "被拒的标题 narrow");
}

}  // namespace
}  // namespace e2e
