// Message search from the notes panel's search box in the real window: a
// Chinese search typed with the keyboard lists the matching messages and
// opens the chosen one's note; blocks of a deleted note stay out; signed in,
// the local hits are merged with the test sync server's. Screenshots of the
// hits, light and dark, wide and narrow, go to test-artifacts/screenshots/.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

constexpr char kSearchBox[] = "input[aria-label=搜索笔记]";
constexpr char kHits[] = "[data-testid=message-search-hit]";
constexpr char kHomeShown[] = "!!document.querySelector('[data-testid=home-page]')";

// A first start makes the database; notes with messages are then written:
// 计划 and 会议 hold "会议纪要", 读书 does not, and the deleted 旧笔记 does.
std::shared_ptr<test_support::TempDir> home_with_messages(int width, int height) {
  auto home = home_after_first_start(width, height);
  const fs::path database = database_in(*home);
  test_support::sqlite3_write(
      database,
      "WITH v(id, sortOrder, title, deletedAt, text) AS (VALUES "
      "('n-plan', 1024, '计划', NULL, '下周的发布计划：先定好会议纪要的格式，再排 release 时间表'), "
      "('n-meet', 2048, '会议', NULL, '周三会议纪要已发给设计组，Design review 定在周五'), "
      "('n-read', 3072, '读书', NULL, 'Reading list：三体、Dune'), "
      "('n-old', 4096, '旧笔记', 1700000000000, '会议纪要（已删除的笔记）')) "
      "INSERT INTO chats (id, workspaceId, sortOrder, title, createdAt, updatedAt, messageCount, lastMessageText, deletedAt) "
      "SELECT v.id, w.id, v.sortOrder, v.title, 1, 1700000000000, 1, v.text, v.deletedAt FROM workspaces w, v;"
      "INSERT INTO block_index (id, chatId, workspaceId, text, role, timestamp, updatedAt) "
      "SELECT 'b-' || substr(c.id, 3), c.id, c.workspaceId, c.lastMessageText, 'user', 1700000000000, "
      "1700000000000 + c.sortOrder FROM chats c WHERE c.id LIKE 'n-%';");
  return home;
}

std::unique_ptr<ProgramSession> start_on(std::shared_ptr<test_support::TempDir> home, const SyncServer* server = nullptr) {
  ProgramSession::Options options;
  options.home = std::move(home);
  if (server) options.env["TARNWICK_API_BASE_URL"] = server->base_url();
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  program->wait_for(kHomeShown);
  return program;
}

// Types `text` into the search box with the keyboard, after emptying it.
void search_for(ProgramSession& program, const std::string& text) {
  const Element box = program.wait_for_selector(kSearchBox);
  program.execute("arguments[0].focus(); arguments[0].select();", Json::array({script_argument(box)}));
  program.type_keys(text);
}

// Each hit as "note id|its text", in the order listed.
Json listed_hits(ProgramSession& program) {
  return program.execute("return [...document.querySelectorAll(arguments[0])].map((hit) => hit.dataset.chatId + '|' + hit.innerText.replace(/\\s+/g, ' ').trim());",
                         Json::array({kHits}));
}

// The note's page is shown and its view transition has ended: until then
// the pointer hits the transition's snapshot, not the sidebar.
void wait_until_opened(ProgramSession& program, const std::string& id) {
  program.wait_for("location.hash.startsWith('#/chat/" + id +
                   "') && !document.getAnimations().some((a) => a.effect?.pseudoElement?.startsWith('::view-transition'))");
}

void use_dark_scheme(ProgramSession& program) {
  program.execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  program.wait_for(
      "document.documentElement.classList.contains('dark') && !!document.querySelector('[data-testid=sidebar], [data-testid=mobile-notes-page]')");
}

TEST(Search, AChineseSearchListsTheMessagesAndOpensTheChosenNote) {
  auto program = start_on(home_with_messages(1280, 860));
  search_for(*program, "会议纪要");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 2");
  EXPECT_EQ(listed_hits(*program), Json::array({"n-meet|会议 仅本机 周三会议纪要已发给设计组，Design review 定在周五",
                                                "n-plan|计划 仅本机 下周的发布计划：先定好会议纪要的格式，再排 release 时间表"}));
  EXPECT_EQ(program->execute("return document.querySelector('[data-testid=message-search] header').innerText.trim();"), "仅本机");
  save_screenshot(painted_screenshot(*program), "search-hits-wide-light.png");

  program->click(program->find(std::string(kHits) + "[data-chat-id=n-meet]"));
  wait_until_opened(*program, "n-meet");

  // Letter case of English words does not matter; a word found nowhere says so.
  search_for(*program, "DESIGN");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 1");
  search_for(*program, "%");
  program->wait_for("document.body.innerText.includes('没有匹配的消息')");

  use_dark_scheme(*program);
  search_for(*program, "会议");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 2");
  save_screenshot(painted_screenshot(*program), "search-hits-wide-dark.png");
}

TEST(Search, TheNarrowNotesPageSearchesToo) {
  auto program = start_on(home_with_messages(600, 860));
  program->wait_for_selector("[data-testid=mobile-notes-page]");
  search_for(*program, "纪要");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 2");
  save_screenshot(painted_screenshot(*program), "search-hits-narrow-light.png");
  use_dark_scheme(*program);
  search_for(*program, "纪要");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 2");
  save_screenshot(painted_screenshot(*program), "search-hits-narrow-dark.png");
  program->click(program->find(std::string(kHits) + "[data-chat-id=n-plan]"));
  wait_until_opened(*program, "n-plan");
}

// Registers `username` through the sign-in dialog and waits for the first sync.
void register_through_dialog(ProgramSession& program, const std::string& username) {
  program.click(program.wait_for_selector("[data-testid=account-row]"));
  program.send_keys(program.wait_for_selector("input[name=username]"), username);
  program.send_keys(program.find("input[name=password]"), "password-1");
  program.execute("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '没有账号？去注册').click();");
  program.wait_for("document.body.innerText.includes('注册 Tarnwick')");
  program.execute("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '注册').click();");
  program.wait_for("!document.querySelector('[data-testid=login-dialog]')");
  program.wait_for("document.body.innerText.includes('已同步')", std::chrono::seconds(60));
}

TEST(Search, SignedInTheLocalAndServerHitsAreMerged) {
  auto server = SyncServer::start();
  auto program = start_on(home_with_messages(1280, 860), server.get());
  ASSERT_EQ(program->execute("return navigator.onLine;"), true) << "the page says it is offline (no default route?)";
  register_through_dialog(*program, "searcher");

  // The server knows 会议's message and one of a note this device lacks.
  server->control("POST", "/as/searcher/search/n-meet/ops",
                  {{"ops", Json::array({{{"blockId", "b-meet"}, {"text", "周三会议纪要已发给设计组（服务端）"}, {"updatedAt", 1700000002048}}})}});
  server->control("POST", "/as/searcher/search/n-elsewhere/ops",
                  {{"ops", Json::array({{{"blockId", "b-elsewhere"}, {"text", "另一台设备上的会议纪要"}, {"updatedAt", 1700000009000}}})}});

  search_for(*program, "会议纪要");
  program->wait_for("document.querySelectorAll('[data-testid=message-search-hit]').length === 3");
  EXPECT_EQ(listed_hits(*program), Json::array({"n-elsewhere|（未知笔记） 云端 另一台设备上的会议纪要",
                                                "n-meet|会议 本机 + 云端 周三会议纪要已发给设计组，Design review 定在周五",
                                                "n-plan|计划 仅本机 下周的发布计划：先定好会议纪要的格式，再排 release 时间表"}));
  EXPECT_EQ(program->execute("return document.querySelector('[data-testid=message-search] header').innerText.trim();"), "消息命中");
  save_screenshot(painted_screenshot(*program), "search-hits-merged-wide-light.png");
  const Json log = server->control("GET", "/requests");
  int searches = 0;
  for (const auto& entry : log["requests"]) searches += entry["path"] == "/v3/search" ? 1 : 0;
  EXPECT_EQ(searches, 1);
}

}  // namespace
}  // namespace e2e
