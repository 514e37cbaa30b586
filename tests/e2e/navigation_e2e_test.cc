// The sidebar, note tree and home pages in the real window: notes dragged
// with the mouse (before, inside, to the end, a refused drop, a move too
// short to start), the row menu by right click and by the keyboard's menu
// key, rename and delete, the list view kept across a restart, and the
// narrow pages. Each order is checked in `chats` after a restart.
// Screenshots (tree mid-drag, list, "我", light and dark, wide and narrow)
// go to test-artifacts/screenshots/.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_session.h"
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
  auto home = home_with_window(width, height);
  ProgramSession::Options options;
  options.home = home;
  fs::path database;
  {
    auto program = ProgramSession::start(options);
    program->wait_until_settled();
    database = database_of(*program);
  }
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
    program->wait_for("!!document.querySelector('[data-testid=drag-label]')");
    EXPECT_EQ(drop_hints(*program), 1);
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

}  // namespace
}  // namespace e2e
