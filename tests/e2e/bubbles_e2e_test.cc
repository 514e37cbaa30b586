// The message bubbles and the markdown view in the real window, on the
// test build's bubbles page: a stream drawn block by block from a note
// document of every block kind, and answers through the markdown view with
// a table, code and both interactive kinds. Interactive frames run
// sandboxed and reach nothing of the page or its bridge. Screenshots of
// both views, light and dark, wide and narrow, go to test-artifacts/.
#include <gtest/gtest.h>

#include <iostream>
#include <tuple>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

void open_bubbles_page(ProgramSession& program, const std::string& view, const std::string& scheme) {
  program.execute(
      "location.href = new URL(`/e2e-pages/bubbles.html?view=${arguments[0]}&scheme=${arguments[1]}`, location.href).href;",
      Json::array({view, scheme}));
  program.wait_for("document.documentElement.dataset.bubblesPage === '" + scheme + "' && !!document.querySelector('[data-bubbles-stream=" + view + "]')");
}

// How many pixels differ clearly from the page's background colour.
int drawn_pixels(const PngImage& shot, Pixel background) {
  int count = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Pixel p = shot.at(x, y);
      if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60) ++count;
    }
  }
  return count;
}

// The page scrolls down, never sideways: nothing is wider than the window.
void expect_no_sideways_overflow(ProgramSession& program) {
  const Json overflow = program.execute(R"js(
    return [...document.querySelectorAll("[data-message-id], [data-streaming]")]
      .filter((row) => row.scrollWidth > row.clientWidth + 1 || row.getBoundingClientRect().right > innerWidth + 1)
      .map((row) => row.dataset.messageId ?? "streaming");
  )js");
  EXPECT_EQ(overflow, Json::array());
}

void save_views(ProgramSession& program, const std::string& layout) {
  for (const std::string view : {"blocks", "markdown"}) {
    for (const std::string scheme : {"light", "dark"}) {
      SCOPED_TRACE(view + " " + scheme + " " + layout);
      open_bubbles_page(program, view, scheme);
      if (view == "markdown") program.wait_for("document.querySelectorAll('iframe.md-interactive-frame').length === 3");
      expect_no_sideways_overflow(program);

      const Pixel background = scheme == "dark" ? Pixel{10, 10, 10} : Pixel{255, 255, 255};
      const std::string name = "bubbles-" + view + "-" + layout + "-" + scheme;
      const auto top = painted_screenshot(program);
      save_screenshot(top, name + ".png");
      EXPECT_GT(drawn_pixels(decode_png(top), background), 5000) << "nothing was painted";

      program.execute("const stream = document.querySelector('[data-bubbles-stream]'); stream.scrollTop = stream.scrollHeight;");
      save_screenshot(painted_screenshot(program), name + "-end.png");
    }
  }
}

TEST(Bubbles, EveryBlockKindAndTheMarkdownViewDrawInAWideWindow) {
  ProgramSession::Options options;
  options.home = home_with_window(1280, 860);
  auto program = ProgramSession::start(options);
  save_views(*program, "wide");

  // The menu sits beside the user's bubbles in the wide layout.
  EXPECT_EQ(program->execute(R"js(
    const menu = document.querySelector("[data-role=user] [role=menu]").getBoundingClientRect();
    const bubble = document.querySelector("[data-role=user] [data-bubble]").getBoundingClientRect();
    return menu.right <= bubble.left && Math.abs(menu.top - bubble.top) < 2;
  )js"),
            true);
}

TEST(Bubbles, EveryBlockKindAndTheMarkdownViewDrawInANarrowWindow) {
  ProgramSession::Options options;
  options.home = home_with_window(960, 760);
  auto program = ProgramSession::start(options);
  EXPECT_EQ(program->execute("return innerWidth < 1024;"), true);
  save_views(*program, "narrow");

  // The menu sits just below the user's bubbles, at their outer edge.
  EXPECT_EQ(program->execute(R"js(
    const row = document.querySelector("[data-role=user]");
    const menu = row.querySelector("[role=menu]").getBoundingClientRect();
    const stack = row.querySelector("[data-bubble]").parentElement.getBoundingClientRect();
    return menu.top >= stack.bottom && Math.abs(menu.right - stack.right) < 2;
  )js"),
            true);
}

TEST(Bubbles, InteractiveFramesRunSandboxedAndReachNothingOfTheBridge) {
  auto program = ProgramSession::start();
  open_bubbles_page(*program, "markdown", "light");

  const Json frames = program->execute(R"js(
    return [...document.querySelectorAll("iframe")].map((frame) => [
      frame.getAttribute("sandbox"), frame.getAttribute("referrerpolicy"), frame.title,
      frame.closest(".md-interactive").dataset.interactiveMounted,
    ]);
  )js");
  const Json sandboxed = Json::array({"allow-scripts allow-forms allow-modals", "no-referrer"});
  ASSERT_EQ(frames.size(), 3u);
  for (const Json& frame : frames) {
    EXPECT_EQ(frame[0], sandboxed[0]);
    EXPECT_EQ(frame[1], sandboxed[1]);
    EXPECT_EQ(frame[3], "1");
  }
  EXPECT_EQ(frames[0][2], "交互式内容：html");
  EXPECT_EQ(frames[2][2], "交互式内容：js");

  // The probe frame's script ran (it reports), and everything it reached for was refused.
  program->wait_for("window.__interactiveProbes.length > 0");
  const Json probe = program->execute("return window.__interactiveProbes[0];");
  std::cout << "interactive frame probe: " << probe.dump() << "\n";
  EXPECT_EQ(probe["parent"], "blocked: SecurityError") << probe.dump();
  EXPECT_EQ(probe["top"], "blocked: SecurityError") << probe.dump();
  EXPECT_EQ(probe["storage"], "blocked: SecurityError") << probe.dump();
  EXPECT_EQ(probe["popup"], "reached: null") << probe.dump();
  EXPECT_EQ(probe["topNavigation"], "blocked: SecurityError") << probe.dump();
  EXPECT_TRUE(program->execute("return location.pathname.endsWith('/e2e-pages/bubbles.html') && location.hash === '';") == true)
      << "the frame moved the page";
  const std::string handler = probe["handler"];
  EXPECT_TRUE(handler == "absent" || handler == R"(answered: {"err":"invalid invoke key"})" || handler.rfind("refused: ", 0) == 0)
      << handler;

  // The page's own bridge is untouched by all of it.
  EXPECT_EQ(program->invoke("app_platform"), (Json{{"ok", "desktop"}}));
}

TEST(Bubbles, CodeBlocksAndMessagesCopyToTheClipboard) {
  auto program = ProgramSession::start();
  open_bubbles_page(*program, "markdown", "light");
  // What reaches the real clipboard is recorded on its way: the system
  // clipboard itself is shared with tests running beside this one.
  program->execute(R"js(
    const write = navigator.clipboard.writeText.bind(navigator.clipboard);
    window.__copied = [];
    navigator.clipboard.writeText = (text) => write(text).then(() => { window.__copied.push(text); });
  )js");

  program->click(program->find(".code-block-copy"));
  program->wait_for("document.body.innerText.includes('代码已复制')");

  // The menu of the first user message copies its text. (It is chosen by
  // script: windows of tests running beside this one share the X pointer,
  // so hovering is not reliable here.)
  program->execute("document.querySelector('[data-role=user] [role=menuitem][aria-label=复制原文]').click();");
  program->wait_for("document.body.innerText.includes('已复制原文')");

  EXPECT_EQ(program->execute("return window.__copied;"),
            Json::array({"interface Note {\n  id: string;\n  title: string;\n}\n\nexport function titleOf(note: Note): string {\n"
                         "  return note.title.trim() || \"未命名\";\n}\n",
                         "帮我整理本周计划，做成表格"}));
}

TEST(Bubbles, LongLinesWrapAndHostileHtmlNeitherRunsNorMovesThePage) {
  ProgramSession::Options options;
  options.home = home_with_window(960, 760);
  auto program = ProgramSession::start(options);
  open_bubbles_page(*program, "edge", "light");

  // 100,000 characters without a break wrap inside their bubbles.
  expect_no_sideways_overflow(*program);
  const Json heights = program->execute(R"js(
    return ["long-blocks", "long-text"].map((id) => document.querySelector(`[data-message-id="${id}"] [data-bubble]`).offsetHeight);
  )js");
  for (const Json& height : heights) EXPECT_GT(height.get<int>(), 2000) << heights.dump();

  // Nothing of the hostile answer ran, was framed, styled or given a form.
  program->execute_async("setTimeout(done, 500);");
  const Json hostile = program->execute(R"js(
    const answer = document.querySelector('[data-message-id="hostile"]');
    return {
      ran: window.__hostileRan ?? null,
      frames: answer.querySelectorAll("iframe, script, form, input, [style], [onerror], [onclick]").length,
      text: answer.querySelector(".md-body").innerText.includes("frame text"),
      scriptLinks: [...answer.querySelectorAll("a")].filter((a) => /^javascript:/i.test(a.getAttribute("href") ?? "")).length,
    };
  )js");
  EXPECT_EQ(hostile, (Json{{"ran", nullptr}, {"frames", 0}, {"text", true}, {"scriptLinks", 0}}));

  // The script address is no link at all; clicks on the relative and the
  // fragment link leave the page where it is.
  const std::string address = program->execute("return location.href;");
  const std::vector<Element> links = program->find_all("[data-message-id=hostile] .md-body a");
  ASSERT_EQ(links.size(), 2u);
  for (const Element& link : links) program->click(link);
  program->execute_async("setTimeout(done, 300);");
  EXPECT_EQ(program->execute("return location.href;"), address);
  EXPECT_EQ(program->execute("return window.__hostileRan ?? null;"), nullptr);

  save_screenshot(painted_screenshot(*program), "bubbles-edge-narrow-light.png");
}

// A note's messages as rows, from which the note page's documents code
// builds the note's document when it first opens it.
constexpr const char* kNoteRows[][2] = {
    {"user", "把这周的事整理一下"},
    {"assistant", "## 本周\n\n- 读完《设计模式》\n- 同步设计稿\n\n> 先做最重要的事\n\n| 事项 | 截止 |\n|---|---|\n| 发布 | 周日 |\n\n---\n\n1. 周一\n2. 周二"},
    {"user", "再给一段代码"},
    {"assistant", "```ts\nconst done = (n: number) => n > 0;\n```"},
    {"assistant", "```html:interactive\n<button onclick=\"this.textContent = '已点击'\">点我</button>\n```"},
    {"assistant", "```js:executable\nlet reached = 'no';\ntry { reached = String(parent.document.title); } catch (error) { reached = 'blocked: ' + error.name; }\n"
                  "root.textContent = 'parent → ' + reached;\nparent.postMessage({ notePageProbe: reached }, '*');\n```"},
};

std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// The first note of a fresh start, holding the rows above; answers its id.
std::string seed_note(ProgramSession& program) {
  program.wait_until_settled();
  const fs::path database = program.data_dir() / "tarnwick.sqlite";
  const std::string chat_id = test_support::sqlite3_lines(database, "SELECT id FROM chats ORDER BY createdAt LIMIT 1;").at(0);
  std::string sql;
  int minute = 0;
  for (const auto& [role, text] : kNoteRows) {
    sql += "INSERT INTO block_index (id, chatId, text, role, timestamp) VALUES ('row-" + std::to_string(minute) + "', " +
           sql_text(chat_id) + ", " + sql_text(text) + ", '" + role + "', " + std::to_string(1767225600000 + minute * 60000LL) + ");";
    ++minute;
  }
  test_support::sqlite3_write(database, sql);
  return chat_id;
}

void open_note(ProgramSession& program, const std::string& chat_id) {
  program.execute("location.hash = '#/chat/' + arguments[0];", Json::array({chat_id}));
  program.wait_for_selector("[data-testid=chat-page] [data-message-id=row-5]");
}

void reload_in(ProgramSession& program, const std::string& scheme) {
  program.execute("localStorage.setItem('tarnwick.color-scheme', arguments[0]); window.__reloading = true; location.reload();",
                  Json::array({scheme}));
  program.wait_for("!window.__reloading && !!document.querySelector('[data-message-id=row-5]')");
}

// The real note page draws a note's messages block by block from the
// document its documents code built from the rows: one bubble per block
// group (a message of several blocks is one section, so one bubble), the
// interactive fences as plain code, never as live frames.
TEST(Bubbles, TheNotePageDrawsEachMessageBlockByBlock) {
  for (const auto& [layout, width, height] : {std::tuple{"wide", 1280, 860}, std::tuple{"narrow", 960, 760}}) {
    SCOPED_TRACE(layout);
    ProgramSession::Options options;
    options.home = home_with_window(width, height);
    auto program = ProgramSession::start(options);
    const std::string chat_id = seed_note(*program);
    open_note(*program, chat_id);

    EXPECT_EQ(program->execute("return document.querySelectorAll('[data-message-id^=row-] [data-bubble=blocks]').length;"),
              std::size(kNoteRows));
    EXPECT_EQ(program->execute("return document.querySelectorAll('[data-message-id^=row-] [data-bubble=segments], iframe').length;"), 0);
    EXPECT_EQ(program->execute(R"js(
      const answer = document.querySelector("[data-message-id=row-1]");
      return [!!answer.querySelector("h1, h2, h3"), !!answer.querySelector("ul"), !!answer.querySelector("table"),
              !!answer.querySelector("ol"), !!answer.querySelector("hr")];
    )js"),
              Json::array({true, true, true, true, true}));
    expect_no_sideways_overflow(*program);
    for (const std::string scheme : {"light", "dark"}) {
      if (scheme == "dark") reload_in(*program, scheme);
      save_screenshot(painted_screenshot(*program), "note-page-blocks-" + std::string(layout) + "-" + scheme + ".png");
    }
  }
}

}  // namespace
}  // namespace e2e
