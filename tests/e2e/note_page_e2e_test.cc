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
#include <thread>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::sqlite3_lines;
using test_support::sqlite3_write;

// Holds no quote characters, so it can be spliced into JavaScript strings delimited by single
// quotes, as the waits below do, and also passed whole as a script argument.
constexpr char kComposer[] = "[data-testid=composer-input]";

// One running program together with what a test needs to look behind it. It owns the session, so
// tests that restart on the same home keep it in an inner block: the first session is destroyed
// before the second one starts.
struct NotePage {
  std::unique_ptr<ProgramSession> program;
  // Read and written directly through sqlite3 while the program is running, to check or arrange
  // what is stored without going through the page.
  fs::path database;
  std::string chat_id;  // the note the first start seeds
};

// Unwraps a query that must answer exactly one line. The check is not fatal: with no lines the
// result is "", with several it is the first, and the test goes on with the failure recorded.
std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

// JSON escaping yields a double-quoted string that works both as a JavaScript literal and as a CSS
// attribute value: note-fresh becomes "note-fresh" with the quotes included.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// Changing the hash moves to the note without a page load. The wait names the chat id because a
// composer left from the note shown before would otherwise satisfy it too early.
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
  // The query below needs the database and the seeded note to exist, so it has to come after this
  // wait.
  page.program->wait_until_settled();
  page.database = page.program->data_dir() / "tarnwick.sqlite";
  // The oldest note is taken as the seeded one. Notes made by add_note have createdAt 1 and would
  // sort ahead of one with a real timestamp, so a test that adds notes should not call this again
  // on the same home.
  page.chat_id = only(sqlite3_lines(page.database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;"));
  if (open) open_note(*page.program, page.chat_id);
  return page;
}

// Runs `script` (which may change storage), reloads the page and waits for `ready` (the composer) on the new page.
void reload_with(ProgramSession& program, const std::string& script = "", const std::string& ready = kComposer) {
  // The flag lives on the window object and disappears with the old page. Without it the wait
  // could be met by the old page's composer before the reload has begun. An empty script leaves
  // just an empty statement in front.
  program.execute(script + "; window.__reloading = true; location.reload();");
  program.wait_for("!window.__reloading && !!document.querySelector(" + quoted(ready) + ")");
}

std::string composer_text(ProgramSession& program) {
  return program.execute("return document.querySelector(arguments[0]).value;", Json::array({kComposer}));
}

// Polls the rendered text for a substring, so it sees neither rows that are not mounted nor text
// hidden by CSS. It suits changes that arrive some time after an action.
void wait_for_text(ProgramSession& program, const std::string& text, std::chrono::milliseconds timeout = 20s) {
  program.wait_for("document.body.innerText.includes(" + quoted(text) + ")", timeout);
}

// Looks once, without waiting. Call it after a wait has brought the page to the expected state,
// above all when checking that something is absent.
bool has_text(ProgramSession& program, const std::string& text) {
  return program.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})) == true;
}

// The click gives the composer the focus, since typed keys go to whichever element has it. Text
// already there is not cleared.
void type_into_composer(ProgramSession& program, const std::string& text) {
  program.click(program.find(kComposer));
  program.type_keys(text);
}

// Messages of a note written as rows, as an older client or the agent channel leaves them;
// the page builds the note's document from them when it first opens the note.
void write_message_rows(const fs::path& database, const std::string& chat_id, int count, const std::string& prefix) {
  // The prefix goes into both a quoted SQL string and a printf format, so it must contain no
  // single quote and no percent sign.
  std::ostringstream sql;
  // The recursive table counts from 1 to the count, and gives one row even for a count of 0. With
  // "long" and 2000 the ids run from long-00001 to long-02000, padded so that text order matches
  // number order, and the timestamps lie one minute apart.
  sql << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << count << ") "
      << "INSERT INTO block_index (id, chatId, text, role, timestamp) SELECT printf('" << prefix
      << "-%05d', i), '" << chat_id << "', printf('" << prefix
      << " 第 %d 条：这是一条用来滚动的消息', i), 'user', 1767225600000 + i * 60000 FROM n;";
  sqlite3_write(database, sql.str());
}

// Copies the workspace from an existing note so that the new one belongs to the same space. If
// like_chat matches no row, nothing is inserted and the id is returned all the same.
std::string add_note(const fs::path& database, const std::string& like_chat, const std::string& id, const std::string& title) {
  sqlite3_write(database, "INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) SELECT '" + id +
                              "', workspaceId, '" + title + "', 1, 1 FROM chats WHERE id = '" + like_chat + "';");
  return id;
}

// Waits (up to 10 s) until `sql` answers `rows`; answers whether it did.
bool wait_for_rows(const fs::path& database, const std::string& sql, const std::vector<std::string>& rows) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(50ms)) {
    if (sqlite3_lines(database, sql) == rows) return true;
  }
  // One last query after the deadline, so that a write landing during the final sleep still
  // counts.
  return sqlite3_lines(database, sql) == rows;
}

// Counts the rows present in the DOM, which can be far fewer than the messages loaded.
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

    // Before the reload the bubble could come from the page's memory alone; afterwards it has to
    // come from storage.
    reload_with(*page.program);
    wait_for_text(*page.program, "你好 Tarnwick，今天记一笔");
  }
  // The next start reopens the last note by itself.
  auto page = start_on_note(home, false);
  // The start above was told not to open a note, so a composer here means that the program chose
  // the note itself.
  page.program->wait_for_selector(kComposer);
  wait_for_text(*page.program, "你好 Tarnwick，今天记一笔");
  save_screenshot(painted_screenshot(*page.program), "note-page-wide-light.png");
}

TEST(NotePage, PlainEnterSendsInEnterModeAndShiftEnterBreaksTheLine) {
  auto page = start_on_note(home_with_window(1280, 800));
  // The mode is stored first and the page reloaded, so that the new page starts with it.
  reload_with(*page.program, "localStorage.setItem('tarnwick:send-mode', 'enter')");
  // The placeholder names the active keys. Waiting for it makes sure Enter mode is in force before
  // any key is pressed.
  page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').placeholder.includes('Enter 发送，Shift')");
  type_into_composer(*page.program, "first line");
  page.program->press_keys({key::kShift, key::kEnter});
  page.program->type_keys("second");
  // The line break in the value shows that Shift+Enter inserted a newline, and the text still
  // being there shows that it did not send.
  EXPECT_EQ(composer_text(*page.program), "first line\nsecond");
  page.program->press_keys({key::kEnter});
  page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
  // SQL string literals have no backslash escape for a newline, so char(10) supplies the one
  // between the two lines.
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT count(*) FROM block_index WHERE text = 'first line' || char(10) || 'second';")), "1");
}

TEST(NotePage, AnEnterThatBelongsToAnInputMethodCompositionNeverSends) {
  auto page = start_on_note(home_with_window(1280, 800));
  // Enter mode is what gives this test its point: here a plain Enter would send.
  reload_with(*page.program, "localStorage.setItem('tarnwick:send-mode', 'enter')");
  // Real text has to be in the composer first, because the synthetic events below do not insert
  // any, and an empty composer would give a send nothing to store.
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
  // Nothing is supposed to happen, so there is no change to wait for. The fixed pause gives a
  // mistaken send time to clear the composer and store a row before both are checked.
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
    // Waiting for the home page makes sure the note was really left, so that opening it again has
    // to restore the draft.
    page.program->wait_for_selector("[data-testid=home-page]");
    open_note(*page.program, page.chat_id);
    EXPECT_EQ(composer_text(*page.program), "还没写完的想法");
    // The composer needs the focus again after the switch between pages before more keys are
    // typed.
    page.program->click(page.program->find(kComposer));
    page.program->type_keys("，继续");
    // Drafts are written a moment after the last key.
    page.program->execute_async("setTimeout(done, 600);");
  }
  // The first session ended with the block above, so this text can only come from what was stored
  // on disk.
  auto page = start_on_note(home);
  EXPECT_EQ(composer_text(*page.program), "还没写完的想法，继续");
}

TEST(NotePage, QuittingFromTheTrayAsSoonAsTheComposerClearsKeepsTheMessage) {
  auto home = home_with_window(1280, 800);
  {
    auto page = start_on_note(home);
    type_into_composer(*page.program, "发完马上退出");
    page.program->press_keys({key::kControl, key::kEnter});
    // The cleared composer is the earliest sign that the message was sent. The test quits right
    // then, with no pause that would give late writes extra time.
    page.program->wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
    ASSERT_TRUE(page.program->bus().click_tray_item("退出 Tarnwick"));
    // Fatal on purpose: going on would start a second program on data that the first one still has
    // open.
    ASSERT_TRUE(page.program->wait_exit(10s));
  }
  auto page = start_on_note(home);
  // The stream is read from the note's document: the message reached it, not only its row.
  wait_for_text(*page.program, "发完马上退出");
  // A count of exactly 1 also rules out a second copy made when the note is opened again after the
  // restart.
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT count(*) FROM block_index WHERE text = '发完马上退出' AND deletedAt IS NULL;")), "1");
  EXPECT_EQ(composer_text(*page.program), "");
}

// A store that refuses every new message, as a full or failing disk would.
void refuse_new_messages(const fs::path& database) {
  // The trigger is part of the database file, so it also binds the program's own connection. It
  // aborts inserts into block_index alone; updates, other tables and the drafts in localStorage
  // keep working until the trigger is dropped.
  sqlite3_write(database, "CREATE TRIGGER refuse_new_messages BEFORE INSERT ON block_index BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
}

void accept_new_messages(const fs::path& database) { sqlite3_write(database, "DROP TRIGGER refuse_new_messages;"); }

// A missing key comes back as JSON null and is turned into "", so an empty result means either no
// stored draft or an empty one.
std::string stored_draft(ProgramSession& program, const std::string& chat_id) {
  const Json draft = program.execute("return localStorage.getItem('tarnwick:draft:' + arguments[0]);", Json::array({chat_id}));
  return draft.is_string() ? draft.get<std::string>() : "";
}

TEST(NotePage, AMessageTheStoreRefusedKeepsItsDraftThroughAReloadUntilItsRetrySaves) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  refuse_new_messages(page.database);

  type_into_composer(program, "存不进去的一句话");
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, "消息没存到本地，已标记为发送失败，请重试");
  wait_for_text(program, "未保存到本地");
  // The text stays in the composer after the failure, unlike after a send that succeeded, so
  // nothing typed is lost.
  EXPECT_EQ(composer_text(program), "存不进去的一句话");
  save_screenshot(painted_screenshot(program), "note-page-unsaved-wide-light.png");

  // The unsaved bubble lives only in the page; the draft is stored and comes back.
  program.wait_for("(localStorage.getItem('tarnwick:draft:' + " + Json(page.chat_id).dump() + ") || '').includes('存不进去的一句话')");
  reload_with(program);
  EXPECT_EQ(composer_text(program), "存不进去的一句话");
  // The failed bubble was never stored, so the reload drops it and the draft is the only thing
  // that carries the text over.
  EXPECT_FALSE(has_text(program, "未保存到本地"));

  // Refused again, then the store recovers and the bubble's retry saves that same message.
  program.click(program.find(kComposer));
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, "未保存到本地");
  // The last row is the newest message, and its data-message-row attribute holds the message id.
  // It is remembered to compare with the stored row after the retry.
  const std::string failed_id = program.execute("return [...document.querySelectorAll('[data-message-row]')].at(-1).dataset.messageRow;");
  // The store has to accept inserts again before the retry button is pressed, or the retry would
  // be refused as well.
  accept_new_messages(page.database);
  program.execute("[...document.querySelectorAll('[data-message-row]')].at(-1).querySelector('button[aria-label=\"重试\"]').click();");
  program.wait_for("!document.body.innerText.includes('未保存到本地')");
  program.wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
  EXPECT_EQ(stored_draft(program, page.chat_id), "");
  // The matching id shows that the retry saved the failed message itself and not a new one. The
  // single line shows that the two attempts left just one row.
  EXPECT_EQ(only(sqlite3_lines(page.database, "SELECT id FROM block_index WHERE text = '存不进去的一句话';")), failed_id);

  // This reload shows that the message now comes from storage, and it switches the scheme for the
  // second screenshot.
  reload_with(program, "localStorage.setItem('tarnwick.color-scheme', 'dark')");
  wait_for_text(program, "存不进去的一句话");
  EXPECT_EQ(composer_text(program), "");
  save_screenshot(painted_screenshot(program), "note-page-retried-wide-dark.png");
}

TEST(NotePage, MessagesAreEditedDeletedAndTheNoteRenamedOrTitledByItsFirstMessage) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  // A note without messages, so that the one sent next is its first and sets the title.
  const std::string fresh = add_note(page.database, page.chat_id, "note-fresh", "新笔记");
  open_note(program, fresh);
  type_into_composer(program, "第一条消息决定了这条笔记的标题，超过二十个字就截断");
  program.press_keys({key::kControl, key::kEnter});
  // The title keeps the first 20 characters, counting the comma, and puts an ellipsis in place of
  // the rest: the twentieth is 十, and 个字就截断 is cut off.
  program.wait_for("document.querySelector('[data-testid=note-title]')?.textContent === '第一条消息决定了这条笔记的标题，超过二十…'");

  // Edit through the bubble's menu: the composer takes the text and saves it back.
  program.execute("document.querySelector('[data-message-row] button[aria-label=\"编辑\"]').click();");
  program.wait_for("document.body.innerText.includes('正在编辑一条笔记')");
  program.click(program.find(kComposer));
  // The click may leave the caret anywhere in the text; End moves it so that the typed words are
  // appended.
  program.press_keys({key::kEnd});
  program.type_keys("（改过）");
  program.press_keys({key::kControl, key::kEnter});
  // Spans the end of the old text and the start of the addition, so it matches only if the edit
  // was joined on at the end.
  wait_for_text(program, "截断（改过）");
  wait_for_text(program, "已编辑");
  // The bubble shows the edit at once; its row is written after the document.
  EXPECT_TRUE(wait_for_rows(page.database, "SELECT text FROM block_index WHERE chatId = 'note-fresh';",
                            {"第一条消息决定了这条笔记的标题，超过二十个字就截断（改过）"}));

  // Rename: Escape keeps the title, Enter saves the new one.
  program.click(program.find("[data-testid=note-title]"));
  // Selects the whole title so that the typed text replaces it instead of being added to it.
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
  // The delete button only opens a question; the row stays until the dialog is answered. The
  // script below searches inside the dialog, since the bubble's own delete button carries the same
  // word.
  program.wait_for("document.body.innerText.includes('确定删除这条内容吗？')");
  program.execute(R"js(
    [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '删除').click();
  )js");
  program.wait_for("document.querySelectorAll('[data-message-row]').length === 0");
  // Deleting keeps the row and sets deletedAt, so the query must still answer one line, with the
  // value 1.
  EXPECT_TRUE(wait_for_rows(page.database, "SELECT deletedAt IS NOT NULL FROM block_index WHERE chatId = 'note-fresh';", {"1"}));
}

TEST(NotePage, ScrollingUpLoadsFiftyAtATimeWithTheViewStillAndOnlyNearRowsMounted) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  const std::string long_note = add_note(page.database, page.chat_id, "note-long", "很长的笔记");
  // The rows must be written before the note is first opened, because that is when its document is
  // built from them.
  write_message_rows(page.database, long_note, 2000, "long");
  open_note(program, long_note);
  wait_for_text(program, "long 第 2000 条");
  wait_for_text(program, "加载更早的消息");
  // The first 50 loaded messages are 1951 to 2000, which makes 1950 the newest one that must not
  // be there.
  EXPECT_FALSE(has_text(program, "long 第 1950 条："));
  // Even of the 50 that are loaded, only the part near the view may be in the DOM.
  EXPECT_LT(mounted_rows(program), 50);

  // Near the top, but not near enough to load: the rows there get mounted.
  program.execute("document.querySelector('[data-testid=message-stream]').scrollTop = 200;");
  // Waits for a row that begins 100 to 300 pixels below the top edge of the stream. The next
  // script picks a row at least 100 pixels down to watch, and needs one mounted there.
  program.wait_for(R"js((() => {
    const stream = document.querySelector('[data-testid=message-stream]');
    const top = stream.getBoundingClientRect().top;
    return [...document.querySelectorAll('[data-message-row]')].some((row) => row.getBoundingClientRect().top >= top + 100 && row.getBoundingClientRect().top < top + 300);
  })())js");

  // Nearer: 50 earlier messages arrive, and a row in view stays mounted (the
  // same element throughout) and where it was on screen.
  program.execute(R"js(
    const stream = document.querySelector('[data-testid=message-stream]');
    stream.scrollTop = 60;
    const top = stream.getBoundingClientRect().top + 100;
    const element = [...document.querySelectorAll('[data-message-row]')].find((row) => row.getBoundingClientRect().top >= top);
    const watched = { element, top: element.getBoundingClientRect().top, wasUnmounted: false };
    new MutationObserver(() => {
      if (!element.isConnected) watched.wasUnmounted = true;
    }).observe(stream, { childList: true, subtree: true });
    window.__watched = watched;
    stream.dispatchEvent(new Event('scroll'));
  )js");
  // Two things must hold together. The 50 rows added above push scrollTop from 60 to over 1000,
  // while the watched row stays within 4 pixels of where it was. Either one alone could be true
  // before the load or after a jump.
  const std::string settled = R"js((() => {
    const { element, top } = window.__watched;
    const stream = document.querySelector('[data-testid=message-stream]');
    return stream.scrollTop > 1000 && element.isConnected && Math.abs(element.getBoundingClientRect().top - top) < 4;
  })())js";
  program.wait_for(settled);
  // Still so once the rows that came in are measured.
  const Json moved = program.execute_async(R"js(
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const { element, top, wasUnmounted } = window.__watched;
      const stream = document.querySelector('[data-testid=message-stream]');
      done({ row: element.dataset.messageRow, wasUnmounted, isMounted: element.isConnected, shift: element.getBoundingClientRect().top - top, scrollTop: stream.scrollTop });
    }));
  )js");
  // The observer notes any moment at which the row was out of the DOM. Checking only at the end
  // would miss a row that was removed and put back.
  EXPECT_FALSE(moved["wasUnmounted"].get<bool>()) << moved.dump();
  EXPECT_TRUE(moved["isMounted"].get<bool>()) << moved.dump();
  EXPECT_LT(std::abs(moved["shift"].get<double>()), 4) << moved.dump();
  EXPECT_GT(moved["scrollTop"].get<double>(), 1000) << moved.dump();
  EXPECT_TRUE(has_text(program, "加载更早的消息"));
  // The view is now far from the newest message, so the button that leads back to it has to be
  // shown.
  EXPECT_TRUE(program.execute("return !!document.querySelector('[aria-label=\"回到最新\"]');") == true);

  // Every message loaded, 50 at a time: still only a few screens of rows mounted.
  for (int loads = 0; loads < 60 && has_text(program, "加载更早的消息"); ++loads) {
    // Setting scrollTop to the value it already has fires no scroll event, so one is dispatched by
    // hand.
    program.execute(R"js(
      const stream = document.querySelector('[data-testid=message-stream]');
      stream.scrollTop = 0;
      stream.dispatchEvent(new Event('scroll'));
    )js");
    // A load moves the view down by what it added; the last one removes the button.
    program.wait_for(
        "document.querySelector('[data-testid=message-stream]').scrollTop > 0 || "
        "!document.body.innerText.includes('加载更早的消息')");
  }
  // Tells a loop that loaded everything from one that stopped at its limit.
  EXPECT_FALSE(has_text(program, "加载更早的消息"));
  program.execute("document.querySelector('[data-testid=message-stream]').scrollTop = 0;");
  // The space after the number keeps this from matching message 10 or 1000.
  wait_for_text(program, "long 第 1 条");
  // All 2000 messages are loaded by now, yet the number of mounted rows stays about as low as with
  // the first 50.
  EXPECT_LT(mounted_rows(program), 60);
  save_screenshot(painted_screenshot(program), "note-page-long-top.png");

  program.click(program.find("[aria-label=\"回到最新\"]"));
  wait_for_text(program, "long 第 2000 条");
  program.wait_for("!document.querySelector('[aria-label=\"回到最新\"]')");
}

TEST(NotePage, AnOpenConflictShowsTheBannerAndAViewerWorkspaceDisablesTheComposer) {
  auto page = start_on_note(home_with_window(1280, 800));
  auto& program = *page.program;
  // Gives the seeded note one open conflict on its title. The workspace is copied from the note so
  // that the two belong together.
  sqlite3_write(page.database,
                "INSERT INTO local_conflicts_v2 (id, workspaceId, entityType, entityId, field, resolution, status, createdAt) "
                "SELECT 'c1', workspaceId, 'chat', id, 'title', 'pending', 'open', 1 FROM chats WHERE id = '" +
                    page.chat_id + "';");
  // Has no WHERE clause, so every workspace becomes a shared one with the viewer role, including
  // the one that holds this note.
  sqlite3_write(page.database, "UPDATE workspaces SET kind = 'shared', role = 'viewer';");
  // Both changes were made behind the program's back, so the page is loaded anew to read them.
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
  // Long enough to wrap at this width, which the screenshots are meant to show. The waits look
  // only for its beginning.
  type_into_composer(program, "窄窗口里的一条消息，足够长，可以看看换行是不是正常，还有底部的输入框。");
  program.press_keys({key::kControl, key::kEnter});
  wait_for_text(program, "窄窗口里的一条消息");
  EXPECT_TRUE(program.execute("return !!document.querySelector('[aria-label=\"返回笔记列表\"]');") == true);
  save_screenshot(painted_screenshot(program), "note-page-narrow-light.png");
  reload_with(program, "localStorage.setItem('tarnwick.color-scheme', 'dark')");
  wait_for_text(program, "窄窗口里的一条消息");
  save_screenshot(painted_screenshot(program), "note-page-narrow-dark.png");
}

TEST(NotePage, TheEmptyPageStandsInForNoNoteAndForAMissingOne) {
  // No note is opened here, as the test is about pages without one.
  auto page = start_on_note(home_with_window(1280, 800), false);
  auto& program = *page.program;
  // The program may reopen the last note by itself, so the test goes to the home page explicitly.
  program.execute("location.hash = '#/';");
  program.wait_for_selector("[data-testid=home-page] [data-testid=empty-chat]");
  wait_for_text(program, "选择或新建一条笔记");
  EXPECT_TRUE(has_text(program, "Ctrl/⌘+Enter 发送"));
  EXPECT_TRUE(has_text(program, "树形整理与搜索"));
  // Wide: the sidebar leads back, so the page has no back button of its own.
  EXPECT_TRUE(program.execute("return !document.querySelector('[data-testid=empty-chat] [aria-label=\"返回笔记列表\"]');") == true);
  save_screenshot(painted_screenshot(program), "note-page-empty-wide-light.png");

  // No note has this id. The chat page still takes it from the address, but shows the empty page
  // in place of a stream.
  program.execute("location.hash = '#/chat/no-such-note';");
  program.wait_for_selector("[data-testid=chat-page][data-chat-id=\"no-such-note\"] [data-testid=empty-chat]");
  EXPECT_TRUE(has_text(program, "选择或新建一条笔记"));
  // The empty page is passed as the sign of readiness because the default one is the composer of
  // an open note.
  reload_with(program, "localStorage.setItem('tarnwick.color-scheme', 'dark'); localStorage.setItem('tarnwick:send-mode', 'enter')",
              "[data-testid=chat-page] [data-testid=empty-chat]");
  wait_for_text(program, "Enter 发送");
  save_screenshot(painted_screenshot(program), "note-page-missing-wide-dark.png");
}

TEST(NotePage, TheEmptyPageOfAMissingNoteLeadsBackOnANarrowWindow) {
  auto page = start_on_note(home_with_window(420, 780), false);
  auto& program = *page.program;
  program.execute("location.hash = '#/chat/no-such-note';");
  program.wait_for_selector("[data-testid=chat-page] [data-testid=empty-chat] [aria-label=\"返回笔记列表\"]");
  wait_for_text(program, "选择或新建一条笔记");
  save_screenshot(painted_screenshot(program), "note-page-missing-narrow-light.png");
  // The lookup is limited to the empty page, so it is that page's own button that leads home.
  program.click(program.find("[data-testid=empty-chat] [aria-label=\"返回笔记列表\"]"));
  program.wait_for_selector("[data-testid=home-page]");
}

// Registers, in the home's own XDG folders, a stand-in default handler for
// https links that records each address it is given in `log`.
void register_https_recorder(const test_support::TempDir& home, const fs::path& log) {
  const fs::path script = home.path() / "record-url.sh";
  // The script appends its first argument as one line. The temporary stream closes at the end of
  // the statement, so the file is complete before its permissions change. The log path stands in
  // single quotes and must not contain one.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  // The desktop entry starts the script directly by its path, which needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home.path() / "data" / "applications");
  std::ofstream(home.path() / "data" / "applications" / "record-url.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record URL\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  fs::create_directories(home.path() / "config");
  // Names the desktop entry by its file name, which is looked up in the applications folder
  // written above.
  std::ofstream(home.path() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=record-url.desktop\n";
}

TEST(NotePage, AnHttpsLinkGoesToTheDefaultHandlerAndAnInPageLinkDoesNothing) {
  auto home = home_with_window(1280, 800);
  const fs::path log = home->path() / "opened-urls.txt";
  // Registered before the program starts, so the handler is in place for the whole session.
  register_https_recorder(*home, log);
  auto page = start_on_note(home);
  auto& program = *page.program;
  type_into_composer(program, "看这里 [官网](https://example.com/docs?q=1) 和 [别处](#/)");
  program.press_keys({key::kControl, key::kEnter});
  // Waits for the rendered link, since the composer only ever holds the Markdown source.
  program.wait_for_selector("[data-message-row] a[href='#/']");

  program.click(program.find("[data-message-row] a[href='#/']"));
  // A fixed pause, because a link that does nothing gives no event to wait for. Had it been
  // followed, the hash would now be #/ and not the note's.
  program.execute_async("setTimeout(done, 300);");
  EXPECT_EQ(program.execute("return location.hash;"), "#/chat/" + page.chat_id);

  program.click(program.find("[data-message-row] a[href^='https://example.com']"));
  // Starting the handler takes a while, so its log is polled up to 100 times at 100 ms, about 10
  // seconds. The timer runs in the page, which stays responsive meanwhile.
  for (int i = 0; i < 100 && !fs::exists(log); ++i) program.execute_async("setTimeout(done, 100);");
  ASSERT_TRUE(fs::exists(log)) << "the default handler was not started";
  std::string opened;
  std::getline(std::ifstream(log), opened);
  // The whole address must arrive unchanged, with its query part.
  EXPECT_EQ(opened, "https://example.com/docs?q=1");
  // The window stays on the note.
  EXPECT_EQ(program.execute("return location.href.startsWith('tarnwick://localhost/') && location.hash;"), "#/chat/" + page.chat_id);
  // The composer still being there shows that the note page itself, and not just its address,
  // outlived the click.
  EXPECT_TRUE(program.execute("return !!document.querySelector(arguments[0]);", Json::array({kComposer})) == true);
}

}  // namespace
}  // namespace e2e
