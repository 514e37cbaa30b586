// The sidebar, note tree and home pages in the real window: notes dragged
// with the mouse (before, inside, to the end, a refused drop, a move too
// short to start), the row menu by right click and by the keyboard's menu
// key, rename and delete, the list view kept across a restart, and the
// narrow pages. Each order is checked in `chats` after a restart.
// A tree of 2,000 notes mounts only the rows near its visible area and
// still drags onto rows that were not mounted when the drag began. A note
// opened from the tree draws its messages at once when its prefetch won,
// and a workspace the account was removed from reads as lost in the menu.
// Screenshots (tree mid-drag, list, "我", light and dark, wide and narrow)
// go to test-artifacts/screenshots/.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_session.h"
#include "sync_server.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using test_support::sqlite3_lines;
using test_support::sqlite3_write;

constexpr char kTreeShown[] = "document.querySelectorAll('[data-testid=note-tree-row]').length === 5";

fs::path database_of(ProgramSession& program) { return program.data_dir() / "tarnwick.sqlite"; }

// The top-level notes and each note's parent, in sibling order.
std::vector<std::string> stored_order(const fs::path& database) {
  return sqlite3_lines(database,
                       "SELECT title || '|' || coalesce((SELECT title FROM chats p WHERE p.id = c.parentId), '') FROM chats c "
                       "WHERE deletedAt IS NULL ORDER BY coalesce(parentId, ''), sortOrder IS NULL, sortOrder, updatedAt DESC;");
}

// The siblings of `parent` ("" for the top level) in their stored order.
std::vector<std::string> stored_siblings(const fs::path& database, const std::string& parent) {
  return sqlite3_lines(database, "SELECT id FROM chats WHERE coalesce(parentId, '') = '" + parent +
                                     "' AND deletedAt IS NULL ORDER BY sortOrder IS NULL, sortOrder, updatedAt DESC, id;");
}

// A first start makes the database; four notes are then written beside the
// seed note: 计划 (with the child 细节), 会议 and 读书.
std::shared_ptr<test_support::TempDir> home_with_notes(int width, int height) {
  auto home = home_after_first_start(width, height);
  const fs::path database = database_in(*home);
  sqlite3_write(database,
                "WITH v(id, parent, sortOrder, title, n, text) AS (VALUES "
                "('n-plan', NULL, 1024, '计划', 3, '下周的 **目标** 和时间表'), "
                "('n-detail', 'n-plan', 1024, '细节', 0, NULL), "
                "('n-meet', NULL, 2048, '会议', 1, '与设计组对齐'), "
                "('n-read', NULL, 3072, '读书', 0, NULL)) "
                "INSERT INTO chats (id, workspaceId, parentId, sortOrder, title, createdAt, updatedAt, messageCount, lastMessageText) "
                "SELECT v.id, w.id, v.parent, v.sortOrder, v.title, 1, 1700000000000, v.n, v.text FROM workspaces w, v;");
  return home;
}

std::unique_ptr<ProgramSession> start_on(const std::shared_ptr<test_support::TempDir>& home) {
  ProgramSession::Options options;
  options.home = home;
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  return program;
}

Element row(ProgramSession& program, const std::string& id) {
  return program.wait_for_selector("[data-testid=note-tree-row][data-note-id='" + id + "']");
}

// The point at `fraction` of the row's height, a little right of its left edge.
Point row_point(ProgramSession& program, const std::string& id, double fraction) {
  const Json box = program.execute(
      "const r = document.querySelector(`[data-note-id='${arguments[0]}']`).getBoundingClientRect();"
      "return [Math.round(r.left + 60), Math.round(r.top + r.height * arguments[1])];",
      Json::array({id, fraction}));
  return {box[0].get<int>(), box[1].get<int>()};
}

void click_text(ProgramSession& program, const std::string& selector, const std::string& text) {
  const Json clicked = program.execute(R"js(
    const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
    if (!element) return false;
    element.click();
    return true;
  )js",
                                       Json::array({selector, text}));
  if (clicked != true) throw std::runtime_error("nothing to click: " + text);
}

// The note's page is shown and its view transition has ended: until then
// the pointer hits the transition's snapshot, not the rows.
void wait_until_opened(ProgramSession& program, const std::string& id) {
  program.wait_for("location.hash.startsWith('#/chat/" + id + "') && document.getAnimations().length === 0");
}

int drop_hints(ProgramSession& program) { return program.execute("return document.querySelectorAll('[data-testid=drop-hint]').length;").get<int>(); }

TEST(Navigation, DragsNotesAndKeepsTheirOrderAcrossARestart) {
  auto home = home_with_notes(1280, 860);
  {
    auto program = start_on(home);
    program->wait_for(kTreeShown);
    save_screenshot(painted_screenshot(*program), "navigation-tree-wide-light.png");

    // A 4 px move starts nothing.
    const Point read = row_point(*program, "n-read", 0.5);
    // A 4 px move starts nothing: releasing it is a click, which opens the note.
    program->perform(PointerActions().move_to(read).press().move_to({read.x + 4, read.y}).pause(std::chrono::milliseconds(100)));
    EXPECT_EQ(program->execute("return !!document.querySelector('[data-testid=drag-label]');"), false);
    program->perform(PointerActions().move_to({read.x + 4, read.y}).release());
    wait_until_opened(*program, "n-read");

    // 读书 dropped before 计划, with the hint and the label seen on the way.
    program->perform(PointerActions().move_to(read).press().move_to(row_point(*program, "n-plan", 0.1), 8));
    // The hint follows the label by a frame.
    program->wait_for("!!document.querySelector('[data-testid=drag-label]') && document.querySelectorAll('[data-testid=drop-hint]').length === 1");
    save_screenshot(painted_screenshot(*program), "navigation-tree-drag-wide-light.png");
    program->perform(PointerActions().move_to(row_point(*program, "n-plan", 0.1)).release());
    program->wait_for("document.querySelector('[data-testid=note-tree-row]').dataset.noteId === 'n-read'");

    // 计划 cannot go inside its own child: no hint, and the drop does nothing.
    program->perform(PointerActions().move_to(row_point(*program, "n-plan", 0.5)).press().move_to(row_point(*program, "n-detail", 0.5), 8));
    program->wait_for("!!document.querySelector('[data-testid=drag-label]')");
    EXPECT_EQ(drop_hints(*program), 0);
    program->perform(PointerActions().move_to(row_point(*program, "n-detail", 0.5)).release());

    // 会议 dropped inside 读书 becomes its first child.
    program->perform(PointerActions().move_to(row_point(*program, "n-meet", 0.5)).press().move_to(row_point(*program, "n-read", 0.5), 8));
    program->wait_for("!!document.querySelector('[data-testid=drag-label]')");
    program->perform(PointerActions().move_to(row_point(*program, "n-read", 0.5)).release());
    program->wait_for("document.querySelector(`[data-note-id='n-meet']`).dataset.parentId === 'n-read'");

    // 细节 dragged below every row goes to the end of the top level.
    const Json tree_bottom = program->execute(
        "const t = document.querySelector('[data-testid=note-tree]').getBoundingClientRect(); return [Math.round(t.left + 80), Math.round(t.bottom - 12)];");
    program->perform(PointerActions().move_to(row_point(*program, "n-detail", 0.5)).press().move_to({tree_bottom[0].get<int>(), tree_bottom[1].get<int>()}, 8).release());
    program->wait_for("document.querySelector(`[data-note-id='n-detail']`).dataset.parentId === ''");
  }
  auto program = start_on(home);
  program->wait_for(kTreeShown);
  EXPECT_EQ(stored_order(database_of(*program)),
            (std::vector<std::string>{"读书|", "计划|", "新笔记|", "细节|", "会议|读书"}));
}

TEST(Navigation, RowMenuRenamesMovesNudgesAndDeletes) {
  auto home = home_with_notes(1280, 860);
  auto program = start_on(home);
  program->wait_for(kTreeShown);
  const fs::path database = database_of(*program);

  // Right click opens the menu at the pointer; Escape closes it.
  program->perform(PointerActions().move_to(row_point(*program, "n-meet", 0.5)).press(Button::kRight).release(Button::kRight));
  program->wait_for_selector("[role=menu][aria-label='笔记操作']");
  save_screenshot(painted_screenshot(*program), "navigation-menu-wide-light.png");
  program->press_keys({key::kEscape});
  program->wait_for("!document.querySelector('[role=menu]')");
  // The keyboard's menu key: WebDriver has no such key, so the event that key
  // makes (a context menu at 0, 0) is sent by script. The menu opens at the
  // row with its first item focused.
  program->execute(
      "document.querySelector(`[data-note-id='n-meet']`).dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: 0, clientY: 0}));");
  program->wait_for_selector("[role=menu][aria-label='笔记操作']");
  EXPECT_EQ(program->execute("return document.activeElement.textContent.trim();"), "重命名");
  click_text(*program, "[role=menuitem]", "重命名");
  program->wait_for_selector("input[placeholder='输入新名称']");
  program->wait_for("document.activeElement.placeholder === '输入新名称'");
  save_screenshot(painted_screenshot(*program), "navigation-rename-wide-light.png");
  // ASCII: characters outside the X server's keymap may arrive as
  // "Unidentified" keys that insert nothing when several tests type at once.
  program->send_keys(program->find("input[placeholder='输入新名称']"), " v2");
  program->wait_for("document.activeElement.value === '会议 v2'");
  program->press_keys({key::kEnter});
  program->wait_for("document.querySelector(`[data-note-id='n-meet']`).textContent.includes('会议 v2')");

  // "上移" moves 读书 one place up, once the closing dialog no longer covers the rows.
  program->wait_for("!document.querySelector('[role=dialog]')");
  program->perform(PointerActions().move_to(row_point(*program, "n-read", 0.5)).press(Button::kRight).release(Button::kRight));
  click_text(*program, "[role=menuitem]", "上移");
  program->wait_for("[...document.querySelectorAll('[data-testid=note-tree-row][data-depth=\"0\"]')].map((r) => r.dataset.noteId).indexOf('n-read') === 1");

  // The move dialog files 读书 under 计划; 细节 is offered but the note itself is not.
  program->perform(PointerActions().move_to(row_point(*program, "n-read", 0.5)).press(Button::kRight).release(Button::kRight));
  click_text(*program, "[role=menuitem]", "移动…");
  program->wait_for_selector("[role=listbox][aria-label='目标笔记']");
  EXPECT_EQ(program->execute("return [...document.querySelectorAll('[role=option]')].find((o) => o.textContent.includes('当前')).disabled;"), true);
  click_text(*program, "[role=option]", "计划");
  program->wait_for("[...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.trim() === '移动')");
  click_text(*program, "[role=dialog] button", "移动");
  program->wait_for("document.querySelector(`[data-note-id='n-read']`).dataset.parentId === 'n-plan'");

  // Deleting the open parent returns to "/" and leaves its children at the top.
  program->wait_for("!document.querySelector('[role=dialog]')");
  program->click(row(*program, "n-plan"));
  wait_until_opened(*program, "n-plan");
  program->perform(PointerActions().move_to(row_point(*program, "n-plan", 0.5)).press(Button::kRight).release(Button::kRight));
  click_text(*program, "[role=menuitem]", "删除");
  program->wait_for_selector("[role=dialog] button");
  click_text(*program, "[role=dialog] button", "删除");
  program->wait_for("['', '#/'].includes(location.hash) && !document.querySelector(`[data-note-id='n-plan']`)");
  EXPECT_EQ(program->execute("return document.querySelector(`[data-note-id='n-read']`).dataset.parentId;"), "");
  EXPECT_EQ(sqlite3_lines(database, "SELECT title FROM chats WHERE deletedAt IS NOT NULL;"), std::vector<std::string>{"计划"});
  EXPECT_EQ(sqlite3_lines(database, "SELECT title FROM chats WHERE id = 'n-meet';"), std::vector<std::string>{"会议 v2"});
}

TEST(Navigation, NewNoteOpensAndTheListViewIsKept) {
  auto home = home_with_notes(1280, 860);
  {
    auto program = start_on(home);
    program->wait_for(kTreeShown);
    click_text(*program, "button", "新建笔记");
    program->wait_for("location.hash.startsWith('#/chat/') && document.querySelectorAll('[data-testid=note-tree-row]').length === 6");
    EXPECT_EQ(program->execute("return document.querySelector('[data-testid=note-tree-row]').textContent.startsWith('新笔记 ');"), true);
    click_text(*program, "button[aria-pressed]", "列表");
    program->wait_for("!!document.querySelector('[data-testid=note-list]')");
  }
  auto program = start_on(home);
  program->wait_for("document.querySelectorAll('[data-testid=note-list-row]').length === 6");
  save_screenshot(painted_screenshot(*program), "navigation-list-wide-light.png");
  program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  program->wait_for("document.documentElement.classList.contains('dark') && !!document.querySelector('[data-testid=note-list]')");
  save_screenshot(painted_screenshot(*program), "navigation-list-wide-dark.png");
  click_text(*program, "button[aria-pressed]", "树");
  program->wait_for("document.querySelectorAll('[data-testid=note-tree-row]').length === 6");
  save_screenshot(painted_screenshot(*program), "navigation-tree-wide-dark.png");
}

TEST(Navigation, WorkspacesAreCreatedSwitchedAndDeleted) {
  auto home = home_with_notes(1280, 860);
  auto program = start_on(home);
  program->wait_for(kTreeShown);
  const fs::path database = database_of(*program);

  program->click(program->find("[data-testid=workspace-button]"));
  EXPECT_EQ(program->execute("return [...document.querySelectorAll('[role=menuitem]')].some((b) => b.textContent.includes('删除工作空间'));"), false);
  click_text(*program, "[role=menuitem]", "新建工作空间");
  program->wait_for_selector("input[placeholder='工作空间名称']");
  program->type_keys("读书会");
  program->press_keys({key::kEnter});
  program->wait_for("document.querySelector('[data-testid=workspace-button]').textContent.includes('读书会') && document.body.innerText.includes('还没有笔记')");
  save_screenshot(painted_screenshot(*program), "navigation-empty-workspace-wide-light.png");

  // Back in the first workspace its notes show again; the new one is deleted after asking.
  program->click(program->find("[data-testid=workspace-button]"));
  program->execute("[...document.querySelectorAll('[role=menuitemradio]')].find((b) => !b.textContent.includes('读书会')).click();");
  program->wait_for(kTreeShown);
  program->click(program->find("[data-testid=workspace-button]"));
  program->execute("[...document.querySelectorAll('[role=menuitemradio]')].find((b) => b.textContent.includes('读书会')).click();");
  program->wait_for("document.querySelector('[data-testid=workspace-button]').textContent.includes('读书会')");
  program->click(program->find("[data-testid=workspace-button]"));
  click_text(*program, "[role=menuitem]", "删除工作空间");
  program->wait_for_selector("[role=dialog] button");
  click_text(*program, "[role=dialog] button", "删除");
  program->wait_for(std::string(kTreeShown) + " && !document.querySelector('[data-testid=workspace-button]').textContent.includes('读书会')");
  EXPECT_EQ(sqlite3_lines(database, "SELECT name FROM workspaces WHERE deletedAt IS NOT NULL;"), std::vector<std::string>{"读书会"});
}

TEST(Navigation, NarrowWindowShowsTheNotesAndMePages) {
  auto home = home_with_notes(600, 860);
  auto program = start_on(home);
  program->wait_for("!!document.querySelector('[data-testid=mobile-notes-page]') && document.querySelectorAll('[data-testid=note-list-row]').length === 5");
  save_screenshot(painted_screenshot(*program), "navigation-list-narrow-light.png");
  click_text(*program, "button", "树形");
  program->wait_for(kTreeShown);
  save_screenshot(painted_screenshot(*program), "navigation-tree-narrow-light.png");
  // Mid-drag on the narrow tree: 读书 over the middle of 会议, which would take it inside.
  program->perform(PointerActions().move_to(row_point(*program, "n-read", 0.5)).press().move_to(row_point(*program, "n-meet", 0.5), 8));
  program->wait_for("!!document.querySelector('[data-testid=drag-label]') && !!document.querySelector('[data-testid=note-tree] .ring-2')");
  save_screenshot(painted_screenshot(*program), "navigation-tree-drag-narrow-light.png");
  program->press_keys({key::kEscape});
  program->perform(PointerActions().move_to(row_point(*program, "n-meet", 0.5)).release());
  program->wait_for("!document.querySelector('[data-testid=drag-label]')");
  EXPECT_EQ(stored_siblings(database_of(*program), "n-meet"), std::vector<std::string>{}) << "an Escape cancels the drop";
  click_text(*program, "button", "我");
  program->wait_for_selector("[data-testid=me-page]");
  EXPECT_EQ(program->execute("return document.body.innerText.includes('未登录') && document.body.innerText.includes('工作空间');"), true);
  save_screenshot(painted_screenshot(*program), "navigation-me-narrow-light.png");
  program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  program->wait_for("document.documentElement.classList.contains('dark') && !!document.querySelector('[data-testid=mobile-notes-page]')");
  save_screenshot(painted_screenshot(*program), "navigation-list-narrow-dark.png");
  click_text(*program, "button", "我");
  program->wait_for_selector("[data-testid=me-page]");
  save_screenshot(painted_screenshot(*program), "navigation-me-narrow-dark.png");
  click_text(*program, "button", "树形");
  program->wait_for(kTreeShown);
  program->perform(PointerActions().move_to(row_point(*program, "n-read", 0.5)).press().move_to(row_point(*program, "n-plan", 0.1), 8));
  program->wait_for("!!document.querySelector('[data-testid=drag-label]') && document.querySelectorAll('[data-testid=drop-hint]').length === 1");
  save_screenshot(painted_screenshot(*program), "navigation-tree-drag-narrow-dark.png");
  program->press_keys({key::kEscape});
  program->perform(PointerActions().move_to(row_point(*program, "n-plan", 0.1)).release());
}

// 2,000 notes beside the seed note: 500 at the top level ("笔记 0000",
// "笔记 0004", …), each with three children, every one expanded.
std::shared_ptr<test_support::TempDir> home_with_large_tree(int width, int height) {
  auto home = home_after_first_start(width, height);
  const fs::path database = database_in(*home);
  sqlite3_write(database,
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                "INSERT INTO chats (id, workspaceId, parentId, sortOrder, title, createdAt, updatedAt, messageCount) "
                "SELECT printf('n-%04d', i), w.id, CASE WHEN i % 4 = 0 THEN NULL ELSE printf('n-%04d', i - i % 4) END, "
                "CASE WHEN i % 4 = 0 THEN (i / 4 + 1) * 1024 ELSE (i % 4) * 1024 END, printf('笔记 %04d', i), 1, 1700000000000, 0 "
                "FROM workspaces w, n;");
  return home;
}


TEST(Navigation, ALargeTreeMountsOnlyNearbyRowsAndDropsOnRowsScrolledIntoView) {
  auto home = home_with_large_tree(1280, 860);
  auto program = start_on(home);
  program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  program->wait_for("document.documentElement.classList.contains('dark') && !!document.querySelector(`[data-note-id='n-0000']`)", std::chrono::seconds(40));
  const int mounted = program->execute("return document.querySelectorAll('[data-testid=note-tree-row]').length;").get<int>();
  EXPECT_GT(mounted, 10);
  EXPECT_LT(mounted, 150) << "a tree of 2,001 rows mounts only those near the visible area";
  const Json mounted_at_first = program->execute("return [...document.querySelectorAll('[data-testid=note-tree-row]')].map((r) => r.dataset.noteId);");

  // 笔记 0000 held near the bottom edge: the tree scrolls on by itself.
  const Json edge = program->execute(
      "const r = document.querySelector('[data-testid=notes-scroller]').getBoundingClientRect();"
      "return [Math.round(r.left + 80), Math.round(r.bottom - 10), Math.round(r.top + r.height / 2)];");
  const Point near_bottom{edge[0].get<int>(), edge[1].get<int>()};
  program->perform(PointerActions().move_to(row_point(*program, "n-0000", 0.5)).press().move_to(near_bottom, 12));
  program->wait_for("!!document.querySelector('[data-testid=drag-label]')");
  // The auto-scroll moves a step a frame, and a loaded machine draws few frames.
  program->wait_for("document.querySelector('[data-testid=notes-scroller]').scrollTop > 3000", std::chrono::seconds(60));

  // The row in the middle of the view now was not mounted when the drag began; 笔记 0000 goes before it.
  const Point middle{edge[0].get<int>(), edge[2].get<int>()};
  program->perform(PointerActions().move_to(near_bottom).move_to(middle, 6));
  program->wait_for("!!document.elementFromPoint(" + std::to_string(middle.x) + ", " + std::to_string(middle.y) + ")?.closest('[data-note-row]')");
  const Json target = program->execute(
      "const row = document.elementFromPoint(arguments[0], arguments[1]).closest('[data-note-row]');"
      "return [row.dataset.noteId, row.dataset.parentId];",
      Json::array({middle.x, middle.y}));
  const std::string target_id = target[0];
  const std::string target_parent = target[1];
  for (const auto& id : mounted_at_first) EXPECT_NE(id.get<std::string>(), target_id);
  const Point before_target = row_point(*program, target_id, 0.1);
  program->perform(PointerActions().move_to(middle).move_to(before_target, 2));
  program->wait_for("document.querySelectorAll('[data-testid=drop-hint]').length === 1");
  save_screenshot(painted_screenshot(*program), "navigation-large-tree-drag-wide-dark.png");
  EXPECT_LT(program->execute("return document.querySelectorAll('[data-testid=note-tree-row]').length;").get<int>(), 150);
  program->perform(PointerActions().move_to(before_target).release());
  program->wait_for("document.querySelector(`[data-note-id='n-0000']`)?.dataset.parentId === '" + target_parent + "'");

  const auto siblings = stored_siblings(database_of(*program), target_parent);
  const auto at = std::find(siblings.begin(), siblings.end(), target_id);
  ASSERT_NE(at, siblings.end());
  ASSERT_NE(at, siblings.begin());
  EXPECT_EQ(*(at - 1), "n-0000");
}

TEST(Navigation, ANoteWhosePrefetchWonShowsItsMessagesWithoutALoadingState) {
  auto home = home_with_notes(1280, 860);
  auto program = start_on(home);
  program->wait_for(kTreeShown);
  const std::string seed = sqlite3_lines(database_of(*program), "SELECT id FROM chats WHERE id NOT LIKE 'n-%' AND deletedAt IS NULL;").at(0);
  ASSERT_GT(std::stoi(sqlite3_lines(database_of(*program), "SELECT count(*) FROM block_index WHERE chatId = '" + seed + "';").at(0)), 0);

  // Every node the page adds from now on is looked at, however briefly it stays.
  program->execute(R"js(
    window.__loadingSeen = [];
    const isLoading = (node) =>
      node.nodeType === Node.ELEMENT_NODE
        ? node.matches('[data-testid=note-skeleton]') || !!node.querySelector('[data-testid=note-skeleton]') || node.textContent.includes('加载中…')
        : (node.textContent ?? '').includes('加载中…');
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (isLoading(node)) window.__loadingSeen.push(node.textContent.slice(0, 40));
        if (record.type === 'characterData' && isLoading(record.target)) window.__loadingSeen.push(record.target.textContent.slice(0, 40));
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  )js");
  // On a loaded machine the prefetch can lose the 250 ms race (the page then
  // rightly shows its loading state); the case under test is the one it wins.
  bool prefetch_won = false;
  for (int attempt = 0; attempt < 5 && !prefetch_won; ++attempt) {
    if (attempt > 0) {
      program->execute("location.hash = '#/';");
      program->wait_for("!document.querySelector('[data-message-row]')");
      program->execute("window.__loadingSeen = [];");
    }
    program->click(row(*program, seed));
    program->wait_for("location.hash.startsWith('#/chat/" + seed + "') && !!document.querySelector('[data-message-row]')");
    // The page was handed the note and its messages with the navigation.
    prefetch_won = program->execute(
                       "return Array.isArray(history.state?.usr?.messages) && history.state.usr.messages.length > 0 && history.state.usr.chat.id === arguments[0];",
                       Json::array({seed})) == true;
  }
  ASSERT_TRUE(prefetch_won) << "the prefetch never beat the wait in five openings";
  EXPECT_EQ(program->execute("return window.__loadingSeen;"), Json::array());
  save_screenshot(painted_screenshot(*program), "navigation-opened-from-tree-wide-light.png");
}

// Signs `user` in through the account row's dialog.
void sign_in(ProgramSession& program, const std::string& user, const std::string& password) {
  program.wait_for_selector("[data-testid=account-row]");
  program.execute("document.querySelector('[data-testid=account-row]').click();");
  program.wait_for_selector("[data-testid=login-dialog]");
  program.send_keys(program.wait_for_selector("input[name=username]"), user);
  program.send_keys(program.wait_for_selector("input[name=password]"), password);
  program.press_keys({key::kEnter});
  program.wait_for("!document.querySelector('[data-testid=login-dialog]') && document.querySelector('[data-testid=account-row]')?.innerText.includes('" + user + "')");
}

TEST(Navigation, AWorkspaceTheAccountWasRemovedFromReadsAsLost) {
  auto server = SyncServer::start();
  const Json owner = server->control("POST", "/users", {{"username", "owner_a"}, {"password", "password-1"}});
  const Json member = server->control("POST", "/users", {{"username", "member_b"}, {"password", "password-1"}});
  const std::string owner_token = owner["accessToken"];
  const std::string member_token = member["accessToken"];
  const std::string workspace = "6c1f3a52-8a9e-4b7e-9d61-2f4c0d9b7a11";
  server->api("POST", "/v3/sync/push", owner_token,
              {{"deviceId", "e2e-other-device"},
               {"changes", Json::array({{{"changeId", "0b7e2c44-1d3f-4c55-8a77-5e9d2f1a6b01"},
                                         {"entityType", "workspace"},
                                         {"entityId", workspace},
                                         {"operation", "upsert"},
                                         {"baseRev", 0},
                                         {"entity", {{"id", workspace}, {"name", "读书会"}, {"ownerId", nullptr}, {"kind", "personal"}, {"createdAt", 1000}, {"updatedAt", 1000}, {"deletedAt", nullptr}}}}})}});
  server->api("POST", "/v3/workspaces/" + workspace + "/convert-shared", owner_token);
  const Json invite = server->api("POST", "/v3/workspaces/" + workspace + "/invites", owner_token, {{"role", "editor"}});
  server->api("POST", "/v3/workspaces/join", member_token, {{"token", invite["token"]}});

  ProgramSession::Options options;
  options.home = home_with_window(1280, 860);
  options.env["TARNWICK_API_BASE_URL"] = server->base_url();
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  // A machine without a default route may say it is offline; this test needs the page to say online.
  program->wait_for("navigator.onLine");
  sign_in(*program, "member_b", "password-1");
  // From here the menu and the sync button are clicked by script: after the
  // sign-in WebKitGTK's driver reports real clicks on them as intercepted,
  // though nothing covers them on screen.
  program->wait_for("document.querySelector('[data-testid=sync-indicator]')?.innerText.includes('已同步')", std::chrono::seconds(40));
  program->execute("document.querySelector('[data-testid=workspace-button]').click();");
  program->wait_for("[...document.querySelectorAll('[role=menuitemradio]')].some((b) => b.textContent.includes('读书会'))", std::chrono::seconds(30));
  program->press_keys({key::kEscape});

  server->api("DELETE", "/v3/workspaces/" + workspace + "/members/" + member["user"]["id"].get<std::string>(), owner_token);
  program->wait_for("!!document.querySelector('[data-testid=sync-indicator]:not([disabled])')");
  program->execute("document.querySelector('[data-testid=sync-indicator]').click();");
  program->wait_for("(() => { const b = [...document.querySelectorAll('[role=menuitemradio]')].find((e) => e.textContent.includes('读书会')); if (!b) document.querySelector('[data-testid=workspace-button]').click(); return !!b && b.textContent.includes('已失去访问 · 只读'); })()",
                    std::chrono::seconds(30));
  save_screenshot(painted_screenshot(*program), "navigation-lost-workspace-menu-wide-light.png");
  program->execute("[...document.querySelectorAll('[role=menuitemradio]')].find((b) => b.textContent.includes('读书会')).click();");
  program->wait_for("document.querySelector('[data-testid=workspace-button]').textContent.includes('读书会')");
  click_text(*program, "button", "新建笔记");
  program->wait_for("document.body.innerText.includes('你已不在这个空间里，内容只读')");
  EXPECT_EQ(sqlite3_lines(database_of(*program), "SELECT count(*) FROM chats WHERE workspaceId = '" + workspace + "';"), std::vector<std::string>{"0"});
  save_screenshot(painted_screenshot(*program), "navigation-lost-workspace-toast-wide-light.png");
}

}  // namespace
}  // namespace e2e
