// The note page in the real program: typing and sending with real keys,
// what survives a reload and a restart, drafts, input-method composition,
// editing, deleting and renaming, long notes that load 50 messages at a time
// with only the rows near the view mounted, the conflict banner, read-only
// workspaces and links. Screenshots of the page go to the git-ignored
// test-artifacts folder for a person to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::sqlite3_lines;
using test_support::sqlite3_write;

constexpr char kComposer[] = "[data-testid=composer-input]";

struct NotePage {
  std::unique_ptr<ProgramSession> program;
  fs::path database;
  std::string chat_id;  // the note the first start seeds
};

std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

std::string quoted(const std::string& text) { return Json(text).dump(); }

void open_note(ProgramSession& program, const std::string& chat_id) {
  program.execute("location.hash = '#/chat/' + arguments[0];", Json::array({chat_id}));
  program.wait_for_selector("[data-testid=chat-page][data-chat-id=" + quoted(chat_id) + "] " + kComposer);
}

// Starts the program (again, on the same data when `home` was used before) and opens the seeded note.
NotePage start_on_note(std::shared_ptr<test_support::TempDir> home, bool open = true) {
  ProgramSession::Options options;
  options.home = std::move(home);
  NotePage page;
  page.program = ProgramSession::start(options);
  page.program->wait_until_settled();
  page.database = page.program->data_dir() / "tarnwick.sqlite";
  page.chat_id = only(sqlite3_lines(page.database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));
  if (open) open_note(*page.program, page.chat_id);
  return page;
}

// Runs `script` (which may change storage), reloads the page and waits for the new page's composer.
void reload_with(ProgramSession& program, const std::string& script = "") {
  program.execute(script + "; window.__reloading = true; location.reload();");
  program.wait_for(std::string("!window.__reloading && !!document.querySelector('") + kComposer + "')");
}

std::string composer_text(ProgramSession& program) {
  return program.execute("return document.querySelector(arguments[0]).value;", Json::array({kComposer}));
}

void wait_for_text(ProgramSession& program, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  program.wait_for("document.body.innerText.includes(" + quoted(text) + ")", timeout);
}

bool has_text(ProgramSession& program, const std::string& text) {
  return program.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})) == true;
}

void type_into_composer(ProgramSession& program, const std::string& text) {
  program.click(program.find(kComposer));
  program.type_keys(text);
}

// Messages of a note written as rows, as an older client or the agent channel leaves them;
// the page builds the note's document from them when it first opens the note.
void write_message_rows(const fs::path& database, const std::string& chat_id, int count, const std::string& prefix) {
  std::ostringstream sql;
  sql << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << count << ") "
      << "INSERT INTO block_index (id, chatId, text, role, timestamp) SELECT printf('" << prefix
      << "-%05d', i), '" << chat_id << "', printf('" << prefix
      << " 第 %d 条：这是一条用来滚动的消息', i), 'user', 1767225600000 + i * 60000 FROM n;";
  sqlite3_write(database, sql.str());
}

std::string add_note(const fs::path& database, const std::string& like_chat, const std::string& id, const std::string& title) {
  sqlite3_write(database, "INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) SELECT '" + id +
                              "', workspaceId, '" + title + "', 1, 1 FROM chats WHERE id = '" + like_chat + "';");
  return id;
}

int mounted_rows(ProgramSession& program) {
  return program.execute("return document.querySelectorAll('[data-message-row]').length;").get<int>();
}

TEST(NotePage, TypedChineseAndEnglishIsSentWithCtrlEnterAndStaysAfterReloadAndRestart) {
  auto home = home_with_window(1280, 800);
  {
    auto page = start_on_note(home);
    type_into_composer(*page.program, "你好 Tarnwick，今天记一笔");
    EXPECT_EQ(composer_text(*page.program), "你好 Tarnwick，今天记一笔");
    page.program->press_keys({key::kControl, key::kEnter});
    page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
    // The composer empties only once the message is stored.
    EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT count(*) FROM block_index WHERE text = '你好 Tarnwick，今天记一笔';")), "1");
    wait_for_text(*page.program, "你好 Tarnwick，今天记一笔");

    reload_with(*page.program);
    wait_for_text(*page.program, "你好 Tarnwick，今天记一笔");
  }
  // The next start reopens the last note by itself.
  auto page = start_on_note(home, false);
  page.program->wait_for_selector(kComposer);
  wait_for_text(*page.program, "你好 Tarnwick，今天记一笔");
  save_screenshot(painted_screenshot(*page.program), "note-page-wide-light.png");
}

TEST(NotePage, PlainEnterSendsInEnterModeAndShiftEnterBreaksTheLine) {
  auto page = start_on_note(home_with_window(1280, 800));
  reload_with(*page.program, "localStorage.setItem('tarnwick:send-mode', 'enter')");
  page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').placeholder.includes('Enter 发送，Shift')");
  type_into_composer(*page.program, "first line");
  page.program->press_keys({key::kShift, key::kEnter});
  page.program->type_keys("second");
  EXPECT_EQ(composer_text(*page.program), "first line\nsecond");
  page.program->press_keys({key::kEnter});
  page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT count(*) FROM block_index WHERE text = 'first line' || char(10) || 'second';")), "1");
}

TEST(NotePage, AnEnterThatBelongsToAnInputMethodCompositionNeverSends) {
  auto page = start_on_note(home_with_window(1280, 800));
  reload_with(*page.program, "localStorage.setItem('tarnwick:send-mode', 'enter')");
  type_into_composer(*page.program, "拼音");
  // What WebKit delivers while an input method composes, and the Enter that commits right after it ends.
  page.program->execute(R"js(
    const area = document.querySelector(arguments[0]);
    const enter = (init) => area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }));
    area.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    enter({ isComposing: true, keyCode: 229 });
    enter({ keyCode: 229 });
    area.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: '拼音' }));
    enter({ keyCode: 13 });
  )js",
                        Json::array({kComposer}));
  page.program->execute_async("setTimeout(done, 400);");
  EXPECT_EQ(composer_text(*page.program), "拼音");
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT count(*) FROM block_index WHERE text = '拼音';")), "0");
}

TEST(NotePage, ADraftSurvivesANoteSwitchAndARestart) {
  auto home = home_with_window(1280, 800);
  {
    auto page = start_on_note(home);
    type_into_composer(*page.program, "还没写完的想法");
    page.program->execute("location.hash = '#/';");
    page.program->wait_for_selector("[data-testid=home-page]");
    open_note(*page.program, page.chat_id);
    EXPECT_EQ(composer_text(*page.program), "还没写完的想法");
    page.program->click(page.program->find(kComposer));
    page.program->type_keys("，继续");
    // Drafts are written a moment after the last key.
    page.program->execute_async("setTimeout(done, 600);");
  }
  auto page = start_on_note(home);
  EXPECT_EQ(composer_text(*page.program), "还没写完的想法，继续");
}

TEST(NotePage, MessagesAreEditedDeletedAndTheNoteRenamedOrTitledByItsFirstMessage) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  const std::string fresh = add_note(page.database, page.chat_id, "note-fresh", "新笔记");
  open_note(program, fresh);
  type_into_composer(program, "第一条消息决定了这条笔记的标题，超过二十个字就截断");
  program.press_keys({key::kControl, key::kEnter});
  program.wait_for("document.querySelector('[data-testid=note-title]')?.textContent === '第一条消息决定了这条笔记的标题，超过二十…'");

  // Edit through the bubble's menu: the composer takes the text and saves it back.
  program.execute("document.querySelector('[data-message-row] button[aria-label=\"编辑\"]').click();");
  program.wait_for("document.body.innerText.includes('正在编辑一条笔记')");
  program.click(program.find(kComposer));
  program.press_keys({key::kEnd});
  program.type_keys("（改过）");
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, "截断（改过）");
  wait_for_text(program, "已编辑");
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT text FROM block_index WHERE chatId = 'note-fresh';")),
            "第一条消息决定了这条笔记的标题，超过二十个字就截断（改过）");

  // Rename: Escape keeps the title, Enter saves the new one.
  program.click(program.find("[data-testid=note-title]"));
  program.press_keys({key::kControl, "a"});
  program.type_keys("不要的标题");
  program.press_keys({key::kEscape});
  program.wait_for("document.querySelector('[data-testid=note-title]')?.textContent.startsWith('第一条消息')");
  program.click(program.find("[data-testid=note-title]"));
  program.press_keys({key::kControl, "a"});
  program.type_keys("改名后的笔记");
  program.press_keys({key::kEnter});
  program.wait_for("document.querySelector('[data-testid=note-title]')?.textContent === '改名后的笔记'");
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT title FROM chats WHERE id = 'note-fresh';")), "改名后的笔记");

  // Delete after confirming.
  program.execute("document.querySelector('[data-message-row] button[aria-label=\"删除\"]').click();");
  program.wait_for("document.body.innerText.includes('确定删除这条内容吗？')");
  program.execute(R"js(
    [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '删除').click();
  )js");
  program.wait_for("document.querySelectorAll('[data-message-row]').length === 0");
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT deletedAt IS NOT NULL FROM block_index WHERE chatId = 'note-fresh';")), "1");
}

TEST(NotePage, ScrollingUpLoadsFiftyAtATimeWithTheViewStillAndOnlyNearRowsMounted) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  const std::string long_note = add_note(page.database, page.chat_id, "note-long", "很长的笔记");
  write_message_rows(page.database, long_note, 2000, "long");
  open_note(program, long_note);
  wait_for_text(program, "long 第 2000 条");
  program.execute_async("setTimeout(done, 500);");
  EXPECT_TRUE(has_text(program, "加载更早的消息"));
  EXPECT_FALSE(has_text(program, "long 第 1950 条："));
  EXPECT_LT(mounted_rows(program), 50);

  // Scroll near the top: 50 earlier messages arrive and the messages in view stay where they were.
  const Json moved = program.execute_async(R"js(
    const stream = document.querySelector('[data-testid=message-stream]');
    stream.scrollTop = 200;
    setTimeout(() => {
      stream.scrollTop = 60;
      const top = stream.getBoundingClientRect().top + 100;
      const anchor = [...document.querySelectorAll('[data-message-row]')].find((row) => row.getBoundingClientRect().top >= top);
      const id = anchor.dataset.messageRow;
      const before = anchor.getBoundingClientRect().top;
      stream.dispatchEvent(new Event('scroll'));
      // Until the loaded rows are measured and the view has settled (or 3 s).
      const started = Date.now();
      const settle = () => {
        const again = document.querySelector(`[data-message-row="${id}"]`);
        const shift = again ? again.getBoundingClientRect().top - before : null;
        if ((shift !== null && Math.abs(shift) < 4 && stream.scrollTop > 1000) || Date.now() - started > 3000) {
          const mounted = [...document.querySelectorAll('[data-message-row]')];
          done({ id, shift, scrollTop: stream.scrollTop, height: stream.scrollHeight, first: mounted[0]?.dataset.messageRow, last: mounted.at(-1)?.dataset.messageRow, firstTop: mounted[0]?.getBoundingClientRect().top });
        }
        else setTimeout(settle, 100);
      };
      setTimeout(settle, 300);
    }, 300);
  )js");
  EXPECT_GT(moved["scrollTop"].get<double>(), 1000) << moved.dump();
  EXPECT_TRUE(has_text(program, "加载更早的消息"));
  ASSERT_FALSE(moved["shift"].is_null()) << moved.dump();
  EXPECT_LT(std::abs(moved["shift"].get<double>()), 4) << moved.dump();
  EXPECT_TRUE(program.execute("return !!document.querySelector('[aria-label=\"回到最新\"]');") == true);

  // Every message loaded: still only a few screens of rows mounted.
  program.execute_async(R"js(
    const stream = document.querySelector('[data-testid=message-stream]');
    const step = () => {
      if (!document.body.innerText.includes('加载更早的消息')) return done();
      stream.scrollTop = 0;
      stream.dispatchEvent(new Event('scroll'));
      setTimeout(step, 60);
    };
    step();
  )js");
  program.execute_async("document.querySelector('[data-testid=message-stream]').scrollTop = 0; setTimeout(done, 300);");
  wait_for_text(program, "long 第 1 条");
  EXPECT_LT(mounted_rows(program), 60);
  save_screenshot(painted_screenshot(program), "note-page-long-top.png");

  program.click(program.find("[aria-label=\"回到最新\"]"));
  wait_for_text(program, "long 第 2000 条");
  program.wait_for("!document.querySelector('[aria-label=\"回到最新\"]')");
}

TEST(NotePage, AnOpenConflictShowsTheBannerAndAViewerWorkspaceDisablesTheComposer) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  sqlite3_write(page.database,
                "INSERT INTO local_conflicts_v2 (id, workspaceId, entityType, entityId, field, resolution, status, createdAt) "
                "SELECT 'c1', workspaceId, 'chat', id, 'title', 'pending', 'open', 1 FROM chats WHERE id = '" +
                    page.chat_id + "';");
  sqlite3_write(page.database, "UPDATE workspaces SET kind = 'shared', role = 'viewer';");
  reload_with(program);
  wait_for_text(program, "这条笔记有 1 处改动与其他设备冲突，待确认");
  EXPECT_TRUE(has_text(program, "去处理"));
  wait_for_text(program, "你在这个空间里是只读成员，不能编辑或发送。");
  EXPECT_TRUE(program.execute("return document.querySelector(arguments[0]).disabled;", Json::array({kComposer})) == true);
  save_screenshot(painted_screenshot(program), "note-page-read-only-light.png");
  reload_with(program, "localStorage.setItem('tarnwick.color-scheme', 'dark')");
  wait_for_text(program, "你在这个空间里是只读成员，不能编辑或发送。");
  save_screenshot(painted_screenshot(program), "note-page-read-only-dark.png");
}

TEST(NotePage, ANarrowWindowShowsTheBackButtonAndTheStreamInBothSchemes) {
  auto page = start_on_note(home_with_window(420, 780));
  auto& program = *page.program;
  type_into_composer(program, "窄窗口里的一条消息，足够长，可以看看换行是不是正常，还有底部的输入框。");
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, "窄窗口里的一条消息");
  EXPECT_TRUE(program.execute("return !!document.querySelector('[aria-label=\"返回笔记列表\"]');") == true);
  save_screenshot(painted_screenshot(program), "note-page-narrow-light.png");
  reload_with(program, "localStorage.setItem('tarnwick.color-scheme', 'dark')");
  wait_for_text(program, "窄窗口里的一条消息");
  save_screenshot(painted_screenshot(program), "note-page-narrow-dark.png");
}

// Registers, in the home's own XDG folders, a stand-in default handler for
// https links that records each address it is given in `log`.
void register_https_recorder(const test_support::TempDir& home, const fs::path& log) {
  const fs::path script = home.path() / "record-url.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home.path() / "data" / "applications");
  std::ofstream(home.path() / "data" / "applications" / "record-url.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record URL\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  fs::create_directories(home.path() / "config");
  std::ofstream(home.path() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=record-url.desktop\n";
}

TEST(NotePage, AnHttpsLinkGoesToTheDefaultHandlerAndAnInPageLinkDoesNothing) {
  auto home = home_with_window(1280, 800);
  const fs::path log = home->path() / "opened-urls.txt";
  register_https_recorder(*home, log);
  auto page = start_on_note(home);
  auto& program = *page.program;
  type_into_composer(program, "看这里 [官网](https://example.com/docs?q=1) 和 [别处](#/)");
  program.press_keys({key::kControl, key::kEnter});
  program.wait_for_selector("[data-message-row] a[href='#/']");

  program.click(program.find("[data-message-row] a[href='#/']"));
  program.execute_async("setTimeout(done, 300);");
  EXPECT_EQ(program.execute("return location.hash;"), "#/chat/" + page.chat_id);

  program.click(program.find("[data-message-row] a[href^='https://example.com']"));
  for (int i = 0; i < 100 && !fs::exists(log); ++i) program.execute_async("setTimeout(done, 100);");
  ASSERT_TRUE(fs::exists(log)) << "the default handler was not started";
  std::string opened;
  std::getline(std::ifstream(log), opened);
  EXPECT_EQ(opened, "https://example.com/docs?q=1");
  // The window stays on the note.
  EXPECT_EQ(program.execute("return location.href.startsWith('tarnwick://localhost/') && location.hash;"), "#/chat/" + page.chat_id);
  EXPECT_TRUE(program.execute("return !!document.querySelector(arguments[0]);", Json::array({kComposer})) == true);
}

}  // namespace
}  // namespace e2e
