// Sharing a workspace between three real programs, each with its own data
// folder and account, against one test sync server: converting, inviting,
// joining, read-only members, refused and expired invitations, removing a
// member, and that the invitation token is kept nowhere. Screenshots of
// the collaboration panel go to the git-ignored test-artifacts folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::sqlite3_lines;
using test_support::sqlite3_write;

constexpr char kComposer[] = "[data-testid=composer-input]";
constexpr char kLoginDialog[] = "[data-testid=login-dialog]";
constexpr char kPassword[] = "password-1";
constexpr char kJoinField[] = "input[placeholder='粘贴邀请令牌']";
constexpr long long kEightDaysMs = 8LL * 24 * 3600 * 1000;

std::string quoted(const std::string& text) { return Json(text).dump(); }

// Everything the programs print (the pages' console lines included, which
// the test build writes to standard output) goes to a file while the
// object lives, so the test can read their log; it is echoed afterwards.
class OutputCapture {
 public:
  OutputCapture() : path_(dir_.path() / "output.log") {
    std::cout.flush();
    std::cerr.flush();
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~OutputCapture() {
    restore();
    std::cout << text();
  }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void restore() {
    if (saved_out_ < 0) return;
    std::cout.flush();
    std::cerr.flush();
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

 private:
  test_support::TempDir dir_;
  fs::path path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// One person: a program in a data folder of its own, signed in (once
// `sign_in_from_panel` ran) as the server account of the same name.
struct Person {
  std::string name;
  std::string user_id;
  bool is_wide = true;
  std::unique_ptr<ProgramSession> program;
  fs::path database;
};

Person start_person(SyncServer& server, const std::string& name, int width, int height) {
  Person person;
  person.name = name;
  person.user_id = server.control("POST", "/users", {{"username", name}, {"password", kPassword}})["user"]["id"].get<std::string>();
  person.is_wide = width >= 1024;
  ProgramSession::Options options;
  options.home = home_with_window(width, height);
  options.env["TARNWICK_API_BASE_URL"] = server.base_url();
  person.program = ProgramSession::start(options);
  person.program->wait_until_settled();
  person.database = person.program->data_dir() / "tarnwick.sqlite";
  return person;
}

bool has_text(ProgramSession& program, const std::string& text) {
  return program.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})) == true;
}

void wait_for_text(ProgramSession& program, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  program.wait_for("document.body.innerText.includes(" + quoted(text) + ")", timeout);
}

// A real click on the first element of `selector` once nothing moves. A
// view that draws the element anew between finding and clicking it makes
// the click land on the new one, which WebDriver calls intercepted: the
// element is then looked up again.
void click_still(ProgramSession& program, const std::string& selector) {
  for (int attempt = 1;; ++attempt) {
    program.wait_for(kStill);
    const Element element = program.wait_for_selector(selector);
    try {
      program.click(element);
      return;
    } catch (const std::exception& error) {
      if (attempt == 3) throw std::runtime_error(std::string(error.what()) + " clicking " + selector);
      std::this_thread::sleep_for(200ms);
    }
  }
}

// A real click on the first element of `selector` whose trimmed text is
// `text`, looked up again as `click_still` does.
void click_text(ProgramSession& program, const std::string& selector, const std::string& text) {
  for (int attempt = 1;; ++attempt) {
    program.wait_for(kStill);
    const Json found = program.execute(R"js(
      document.querySelector('[data-e2e-target]')?.removeAttribute('data-e2e-target');
      const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
      element?.setAttribute('data-e2e-target', '');
      return !!element;
    )js",
                                       Json::array({selector, text}));
    if (found != true) throw std::runtime_error("nothing to click: " + text);
    try {
      program.click(program.find("[data-e2e-target]"));
      return;
    } catch (const std::exception& error) {
      if (attempt == 3) throw std::runtime_error(std::string(error.what()) + " clicking " + text);
      std::this_thread::sleep_for(200ms);
    }
  }
}

// The topmost dialog: the confirmation over the panel when one is asked.
constexpr char kTopDialog[] = "[...document.querySelectorAll('[role=dialog]')].at(-1)";

std::string top_dialog_text(ProgramSession& program) {
  return program.execute(std::string("return ") + kTopDialog + "?.innerText ?? '';");
}

void wait_for_dialogs(ProgramSession& program, int count) {
  program.wait_for("document.querySelectorAll('[role=dialog]').length === " + std::to_string(count) + " && " + kStill);
}

// The collaboration panel, from the sidebar's workspace menu (wide) or the
// "我" page (narrow).
void open_collaboration(Person& person) {
  ProgramSession& program = *person.program;
  if (person.is_wide) {
    click_still(program, "[data-testid=workspace-button]");
    click_text(program, "[role=menuitem]", "空间协作…");
  } else {
    program.execute("location.hash = '#/';");
    program.wait_for(kStill);
    if (!has_text(program, "成员与共享")) click_text(program, "button", "我");
    program.wait_for("[...document.querySelectorAll('button')].some((b) => b.textContent.includes('成员与共享'))");
    program.wait_for(kStill);
    program.execute("[...document.querySelectorAll('button')].find((b) => b.textContent.includes('成员与共享')).click();");
  }
  wait_for_text(program, "协作以工作空间为边界");
  wait_for_dialogs(program, 1);
}

void close_dialog(ProgramSession& program) {
  program.press_keys({key::kEscape});
  program.wait_for("document.querySelectorAll('[role=dialog]').length === 0");
}

std::string shot_name(const Person& person, const std::string& what) {
  const bool dark = person.program->execute("return document.documentElement.classList.contains('dark');") == true;
  return "workspaces-" + what + "-" + (person.is_wide ? "wide" : "narrow") + "-" + (dark ? "dark" : "light") + ".png";
}

void shoot(Person& person, const std::string& what) { save_screenshot(painted_screenshot(*person.program), shot_name(person, what)); }

// Waits until `sql` on the person's database prints `expected`.
void wait_for_rows(const Person& person, const std::string& sql, const std::vector<std::string>& expected,
                   std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> rows;
  while (std::chrono::steady_clock::now() < end) {
    rows = sqlite3_lines(person.database, sql);
    if (rows == expected) return;
    std::this_thread::sleep_for(200ms);
  }
  ADD_FAILURE() << person.name << ": " << sql << " gave " << Json(rows).dump() << ", not " << Json(expected).dump();
}

void wait_until(const std::string& what, const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("timed out: " + what);
    std::this_thread::sleep_for(200ms);
  }
}

// Signs in through the panel's own button, as a signed-out user would.
void sign_in_from_panel(Person& person) {
  ProgramSession& program = *person.program;
  open_collaboration(person);
  wait_for_text(program, "未登录，无法管理协作成员或加入他人空间。");
  shoot(person, "signed-out");
  click_text(program, "[role=dialog] button", "登录以开启协作");
  program.wait_for_selector(kLoginDialog);
  program.wait_for("document.activeElement?.name === 'username'");
  program.send_keys(program.find("input[name=username]"), person.name);
  program.send_keys(program.find("input[name=password]"), kPassword);
  program.press_keys({key::kEnter});
  program.wait_for("!document.querySelector('[data-testid=login-dialog]')");
  wait_for_text(program, "云同步已开启");
  // The first start's workspace and note now belong to the account and are sent.
  wait_for_rows(person, "SELECT count(*) FROM sync_outbox_v2;", {"0"});
}

void use_dark_scheme(Person& person) {
  person.program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); window.__reloading = true; location.reload();");
  person.program->wait_for("!window.__reloading && document.documentElement.classList.contains('dark')");
  person.program->wait_until_settled();
}

std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

void open_note(ProgramSession& program, const std::string& chat_id) {
  program.execute("location.hash = '#/chat/' + arguments[0];", Json::array({chat_id}));
  program.wait_for_selector("[data-testid=chat-page][data-chat-id=" + quoted(chat_id) + "] " + kComposer);
}

void send_message(ProgramSession& program, const std::string& text) {
  // Toasts float over the composer until they fade.
  program.wait_for("!document.querySelector('[role=status], [role=alert]') && " + std::string(kStill));
  click_still(program, kComposer);
  program.type_keys(text);
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, text);
}

// Types `token` into the join field, replacing what it held.
void enter_token(ProgramSession& program, const std::string& token) {
  const Element field = program.wait_for_selector(kJoinField);
  program.execute("arguments[0].select();", Json::array({script_argument(field)}));
  program.send_keys(field, token);
}

// The owner's new invitation for `role_label`; the copy button puts it on the clipboard.
std::string generate_invite(Person& owner, const std::string& role_label) {
  ProgramSession& program = *owner.program;
  click_text(program, "[role=dialog] label", role_label);
  click_text(program, "[role=dialog] button", "生成邀请令牌");
  wait_for_text(program, "邀请已生成，请复制令牌发给对方");
  program.wait_for("!!document.querySelector('[data-testid=invite-token]')?.textContent");
  return program.execute("return document.querySelector('[data-testid=invite-token]').textContent;");
}

// Whether any file under `folder` holds `needle`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.find(needle) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

std::string web_storage(ProgramSession& program) {
  return program.execute(
      "return [localStorage, sessionStorage].map((s) => Object.keys(s).map((k) => k + '=' + s.getItem(k)).join('\\n')).join('\\n');");
}

TEST(Workspaces, AnOwnerSharesInvitesAndRemovesWhileTheTokenIsKeptNowhere) {
  OutputCapture output;
  auto server = SyncServer::start();
  Person a = start_person(*server, "owner_a", 1280, 860);
  Person b = start_person(*server, "viewer_b", 1280, 860);
  Person c = start_person(*server, "editor_c", 900, 820);
  std::vector<std::string> tokens;

  // A signs in, its first start's workspace and note go to the account, and A writes into the note.
  const std::string note_id = only(sqlite3_lines(a.database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));
  const std::string workspace_id = only(sqlite3_lines(a.database, "SELECT workspaceId FROM chats WHERE id = '" + note_id + "';"));
  const std::string workspace_name = only(sqlite3_lines(a.database, "SELECT name FROM workspaces WHERE id = '" + workspace_id + "';"));
  sign_in_from_panel(a);
  open_note(*a.program, note_id);
  send_message(*a.program, "A 写给大家的第一条消息");

  // The owner check: a workspace the server has not received yet has no
  // member list and no known owner, so the panel cannot confirm A owns it;
  // "重新检查" asks the server again, and once the workspace has arrived
  // the conversion is offered.
  server->control("POST", "/faults", {{"method", "POST"}, {"path", "/v3/sync/push"}, {"kind", "delay"}, {"ms", 4000}});
  click_still(*a.program, "[data-testid=workspace-button]");
  click_text(*a.program, "[role=menuitem]", "新建工作空间");
  a.program->wait_for_selector("input[placeholder='工作空间名称']");
  a.program->type_keys("草稿");
  a.program->press_keys({key::kEnter});
  a.program->wait_for("document.querySelector('[data-testid=workspace-button]').textContent.includes('草稿')");
  open_collaboration(a);
  wait_for_text(*a.program, "无法确认你是该空间的所有者（空间可能尚未同步到服务器，或成员列表读取失败）。");
  shoot(a, "owner-unconfirmed");
  const auto member_listings = [&] {
    const Json log = server->control("GET", "/requests");
    int listings = 0;
    for (const auto& entry : log["requests"]) listings += entry["method"] == "GET" && entry["path"].get<std::string>().ends_with("/members");
    return listings;
  };
  const int listed_before = member_listings();
  click_text(*a.program, "[role=dialog] button", "重新检查");
  wait_until("the panel asks for the members again", [&] { return member_listings() > listed_before; });
  // A local write waits for the next sync run; coming back to the window starts one.
  a.program->execute("window.dispatchEvent(new Event('focus'));");
  a.program->wait_for("[...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.trim() === '转为共享空间')", 30s);
  close_dialog(*a.program);
  click_still(*a.program, "[data-testid=workspace-button]");
  a.program->execute("[...document.querySelectorAll('[role=menuitemradio]')].find((b) => b.textContent.includes(arguments[0])).click();",
                     Json::array({workspace_name}));
  a.program->wait_for("document.querySelector('[data-testid=workspace-button]').textContent.includes(" + quoted(workspace_name) + ")");
  open_note(*a.program, note_id);
  open_collaboration(a);
  wait_for_text(*a.program, "个人空间 · 仅自己可见");
  a.program->wait_for("[...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.trim() === '转为共享空间')");
  shoot(a, "personal");

  click_text(*a.program, "[role=dialog] button", "转为共享空间");
  wait_for_dialogs(*a.program, 2);
  const std::string confirmation = top_dialog_text(*a.program);
  EXPECT_NE(confirmation.find("转换后该空间允许邀请他人加入。加入的成员可以看到空间内的全部现有内容（含历史笔记与录音），此操作单向不可撤销。"),
            std::string::npos)
      << confirmation;
  shoot(a, "convert-confirmation");
  click_text(*a.program, "[role=dialog] button", "转为共享");
  wait_for_text(*a.program, "已转为共享空间，现在可以邀请成员了");
  wait_for_text(*a.program, "共享空间 · 成员可协作");
  wait_for_text(*a.program, "1 人");
  EXPECT_TRUE(has_text(*a.program, "所有者不能移除自己；如需退出需先转让所有权或删除空间。"));

  // What the copy button hands the real clipboard is recorded on its way:
  // the clipboard itself is shared with tests running beside this one.
  a.program->execute(R"js(
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    window.__copied = [];
    navigator.clipboard.writeText = (text) => write(text).then(() => { window.__copied.push(text); });
  )js");
  const std::string viewer_token = generate_invite(a, "只读（viewer）");
  tokens.push_back(viewer_token);
  EXPECT_GE(viewer_token.size(), 22u);
  a.program->wait_for("/有效期至 .*（生成后 7 天） · 角色：只读/.test(document.body.innerText)");
  click_text(*a.program, "[role=dialog] button", "复制");
  // Read back at once, before a test beside this one copies something else.
  a.program->wait_for("window.__copied.length > 0");
  EXPECT_EQ(a.program->execute_async("navigator.clipboard.readText().then(done, () => done(null));"), viewer_token);
  EXPECT_EQ(a.program->execute("return window.__copied;"), Json::array({viewer_token}));
  wait_for_text(*a.program, "邀请令牌已复制");
  wait_for_text(*a.program, "已复制");
  shoot(a, "invitation");

  // B, in the dark, joins with Enter and lands in A's workspace as a viewer.
  use_dark_scheme(b);
  sign_in_from_panel(b);
  open_collaboration(b);
  wait_for_text(*b.program, "个人空间 · 仅自己可见");
  // A blank token keeps the button disabled, and Enter sends nothing.
  enter_token(*b.program, "   ");
  EXPECT_EQ(b.program->execute("return [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent.trim() === '加入空间').disabled;"),
            true);
  b.program->press_keys({key::kEnter});
  b.program->execute_async("setTimeout(done, 300);");
  const Json requests = server->control("GET", "/requests");
  for (const auto& entry : requests["requests"]) EXPECT_NE(entry["path"], "/v3/workspaces/join");
  enter_token(*b.program, viewer_token);
  shoot(b, "join");
  b.program->press_keys({key::kEnter});
  wait_for_text(*b.program, "已加入空间，正在同步空间数据…");
  wait_for_text(*b.program, "共享空间 · 成员可协作");
  b.program->wait_for("document.querySelector('[role=dialog]').innerText.includes(" + quoted(workspace_name) + ")");
  wait_for_text(*b.program, "仅空间所有者可邀请或移除成员；你的角色为只读。");
  EXPECT_EQ(b.program->execute("return document.querySelector(arguments[0]).value;", Json::array({kJoinField})), "");
  EXPECT_FALSE(has_text(*b.program, "生成邀请令牌"));
  shoot(b, "members-as-viewer");
  close_dialog(*b.program);

  open_note(*b.program, note_id);
  wait_for_text(*b.program, "A 写给大家的第一条消息");
  wait_for_text(*b.program, "你在这个空间里是只读成员，不能编辑或发送。");
  EXPECT_EQ(b.program->execute("return document.querySelector(arguments[0]).disabled;", Json::array({kComposer})), true);
  shoot(b, "read-only-note");

  // A change written straight into B's store, with B's role set back to
  // editor beside the program, is refused by the server; B is a viewer again.
  sqlite3_write(b.database,
                "UPDATE workspaces SET role = 'editor' WHERE id = '" + workspace_id + "';"
                "UPDATE chats SET title = 'B 改的标题', updatedAt = updatedAt + 1 WHERE id = '" + note_id + "';"
                "INSERT INTO sync_outbox_v2 (changeId, entityType, entityId, operation, baseRev, createdAt) "
                "SELECT lower(hex(randomblob(16))), 'chat', id, 'upsert', coalesce(serverRev, 0), 1 FROM chats WHERE id = '" + note_id + "';");
  const long long seq_before_push = server->control("GET", "/requests")["requests"].back()["seq"].get<long long>();
  click_still(*b.program, "[data-testid=sync-indicator]");
  wait_for_rows(b, "SELECT role || '|' || coalesce(noAccessAt, '') || '|' || coalesce(deletedAt, '') FROM workspaces WHERE id = '" + workspace_id + "';",
                {"viewer||"});
  EXPECT_EQ(sqlite3_lines(b.database, "SELECT count(*) FROM chats WHERE id = '" + note_id + "' AND deletedAt IS NULL;"),
            std::vector<std::string>{"1"});
  const Json pushed = server->control("GET", "/requests?since=" + std::to_string(seq_before_push))["requests"];
  bool refused = false;
  for (const auto& entry : pushed) refused = refused || (entry["path"] == "/v3/sync/push" && entry["status"] == 403 && entry["code"] == "READ_ONLY");
  EXPECT_TRUE(refused) << "no push was refused as read-only: " << pushed.dump();

  // C cannot use B's spent token, nor an editor invitation once it is 8 days old.
  sign_in_from_panel(c);
  open_collaboration(c);
  enter_token(*c.program, viewer_token);
  click_text(*c.program, "[role=dialog] button", "加入空间");
  wait_for_text(*c.program, "邀请令牌无效、已被使用或已过期");
  shoot(c, "join-refused");
  const std::string old_token = generate_invite(a, "可编辑（editor）");
  tokens.push_back(old_token);
  server->control("POST", "/clock", {{"advanceMs", kEightDaysMs}});
  c.program->execute_async("setTimeout(done, 4000);");  // the refused toast fades
  enter_token(*c.program, old_token);
  click_text(*c.program, "[role=dialog] button", "加入空间");
  wait_for_text(*c.program, "邀请令牌无效、已被使用或已过期");
  server->control("POST", "/clock", {{"advanceMs", -kEightDaysMs}});

  // A fresh invitation lets C in, although the bootstrap after the join fails once.
  const std::string fresh_token = generate_invite(a, "可编辑（editor）");
  tokens.push_back(fresh_token);
  server->control("POST", "/faults", {{"method", "GET"}, {"path", "/v3/workspaces/*/bootstrap"}, {"kind", "status"}, {"status", 503}});
  enter_token(*c.program, fresh_token);
  click_text(*c.program, "[role=dialog] button", "加入空间");
  wait_for_text(*c.program, "已加入空间，正在同步空间数据…");
  c.program->wait_for("document.querySelector('[role=dialog]').innerText.includes(" + quoted(workspace_name) + ")", 30s);
  wait_for_text(*c.program, "你的角色为可编辑。");
  shoot(c, "members-as-editor");
  close_dialog(*c.program);
  open_note(*c.program, note_id);
  wait_for_text(*c.program, "A 写给大家的第一条消息", 30s);
  send_message(*c.program, "C 加入后写的消息");
  shoot(c, "note-as-editor");
  close_dialog(*a.program);
  open_note(*a.program, note_id);
  click_still(*a.program, "[data-testid=sync-indicator]");
  wait_for_text(*a.program, "C 加入后写的消息", 45s);
  // B, still a member, takes C's message in before it loses access.
  open_note(*b.program, note_id);
  click_still(*b.program, "[data-testid=sync-indicator]");
  wait_for_text(*b.program, "C 加入后写的消息", 45s);

  // A removes B; B's menu tags the workspace and its notes stay readable.
  open_collaboration(a);
  wait_for_text(*a.program, "3 人");
  shoot(a, "members-as-owner");
  const Json marked = a.program->execute(R"js(
    const row = [...document.querySelectorAll('[role=dialog] li')].find((li) => li.innerText.includes(arguments[0]));
    const button = row?.querySelector('button[aria-label=移除该成员]');
    button?.setAttribute('data-e2e-target', '');
    return !!button;
  )js",
                                         Json::array({b.user_id}));
  ASSERT_EQ(marked, true);
  click_still(*a.program, "[data-e2e-target]");
  wait_for_dialogs(*a.program, 2);
  EXPECT_NE(top_dialog_text(*a.program).find("将把该成员移出空间，对方立即失去访问权限。其已创作的内容仍保留在空间中。"), std::string::npos);
  shoot(a, "remove-confirmation");
  click_text(*a.program, "[role=dialog] button", "移除");
  wait_for_text(*a.program, "已移除成员");
  wait_for_text(*a.program, "2 人");

  click_still(*b.program, "[data-testid=sync-indicator]");
  wait_for_rows(b, "SELECT noAccessAt IS NOT NULL FROM workspaces WHERE id = '" + workspace_id + "';", {"1"});
  click_still(*b.program, "[data-testid=workspace-button]");
  b.program->wait_for("[...document.querySelectorAll('[role=menuitemradio]')].some((item) => item.innerText.includes(" + quoted(workspace_name) +
                      ") && item.innerText.includes('已失去访问 · 只读'))");
  shoot(b, "lost-access-menu");
  b.program->execute("document.querySelector('[role=menu][aria-label=工作空间]').previousElementSibling.click();");
  b.program->wait_for("!document.querySelector('[role=menu][aria-label=工作空间]')");
  open_note(*b.program, note_id);
  wait_for_text(*b.program, "A 写给大家的第一条消息");
  wait_for_text(*b.program, "C 加入后写的消息");
  wait_for_text(*b.program, "你已不在这个空间里，内容只读");
  shoot(b, "lost-access-note");

  // A's panel in the dark: a member list that cannot be read offers "重试".
  const int listed_before_reload = member_listings();
  use_dark_scheme(a);
  // The page's own role refresh lists the members first.
  wait_until("the role refresh after the reload", [&] { return member_listings() > listed_before_reload; });
  server->control("POST", "/faults", {{"method", "GET"}, {"path", "/v3/workspaces/*/members"}, {"kind", "status"}, {"status", 503}});
  open_collaboration(a);
  wait_for_text(*a.program, "服务端错误，请稍后重试");
  shoot(a, "members-unreadable");
  click_text(*a.program, "[role=dialog] button", "重试");
  wait_for_text(*a.program, "2 人");
  shoot(a, "members-as-owner");
  close_dialog(*a.program);

  // The token is in no page's web storage, no file of any program and no line any program logged.
  for (Person* person : {&a, &b, &c}) {
    const std::string stored = web_storage(*person->program);
    for (const std::string& token : tokens) {
      SCOPED_TRACE(person->name);
      EXPECT_EQ(stored.find(token), std::string::npos);
      EXPECT_EQ(files_holding(person->program->home(), token), std::vector<std::string>{});
    }
  }
  const std::string logged = output.text();
  // The join's own bootstrap and the one the next sync run queues for the
  // membership race for the failing answer: either logs it.
  EXPECT_TRUE(logged.find("空间数据拉取失败") != std::string::npos || logged.find("[SyncEngine] bootstrap failed") != std::string::npos)
      << "the failed bootstrap after the join was not logged";
  for (const std::string& token : tokens) EXPECT_EQ(logged.find(token), std::string::npos) << "a token was logged";
}

}  // namespace
}  // namespace e2e
