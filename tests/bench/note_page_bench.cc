// Benchmark of the note page in the real program (not a test), on notes of
// 10,000, 1,000 and 100 mixed messages (plain, markdown, code, long lines,
// links; both roles):
//   - first screen painted: from opening the note in a fresh page (the page
//     reloaded at home) until its newest message is drawn, median of 10,
//     next to the floor of opening that document and deriving its messages
//     alone (the floor page, same store start-up, nothing drawn);
//     target: the 10,000-message time minus its floor <= 1.5 x the
//     100-message time;
//   - p95 frame time while scrolling 20 screens up (earlier messages loading
//     on the way), 10,000 vs 1,000 (target <= 1.3 x), with the rows mounted;
//   - Enter to the new bubble drawn and a keystroke to the composer drawn,
//     medians, 10,000 vs 100 (target <= 1.2 x).
// "Drawn" is two animation frames after the change is in the page.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"
#include "test_support/sqlite3_cli.h"

using namespace std::chrono_literals;

namespace {

using e2e::Json;
namespace fs = std::filesystem;
using test_support::median;

constexpr int kFreshPages = 10;
constexpr int kSends = 10;
constexpr int kScreens = 20;
constexpr char kComposer[] = "[data-testid=composer-input]";

struct Note {
  std::string id;
  int messages;
};

// Rows as an older client leaves them; the page builds each note's document
// from them the first time it opens the note (not counted).
void write_note(const fs::path& database, const Note& note) {
  std::ostringstream sql;
  sql << "BEGIN;"
      << "INSERT INTO chats (id, workspaceId, title, createdAt, updatedAt) SELECT '" << note.id
      << "', id, 'bench " << note.messages << "', 1, 1 FROM workspaces LIMIT 1;"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << note.messages << ") "
      << "INSERT INTO block_index (id, chatId, text, role, timestamp) SELECT printf('" << note.id << "-%05d', i), '"
      << note.id << "', CASE i % 6"
      << " WHEN 0 THEN printf('第 %d 条：一句普通的话', i)"
      << " WHEN 1 THEN printf('第 %d 条 **要点**' || char(10) || '- 第一项' || char(10) || '- 第二项 `code`', i)"
      << " WHEN 2 THEN printf('第 %d 条' || char(10) || '```js' || char(10) || 'const total = items.reduce((sum, x) => sum + x, 0);' "
         "|| char(10) || '```', i)"
      << " WHEN 3 THEN printf('第 %d 条：%s', i, replace(hex(zeroblob(60)), '00', '很长的一段文字，'))"
      << " WHEN 4 THEN printf('第 %d 条 见 https://example.com/docs/%d 和 [说明](https://example.com)', i, i)"
      << " ELSE printf('## 第 %d 条的回答' || char(10) || '1. 先这样' || char(10) || '2. 再那样', i) END,"
      << " CASE i % 3 WHEN 2 THEN 'assistant' ELSE 'user' END, 1767225600000 + i * 60000 FROM n;"
      << "COMMIT;";
  test_support::sqlite3_write(database, sql.str());
}

std::string last_row_id(const Note& note) {
  char id[64];
  std::snprintf(id, sizeof id, "%s-%05d", note.id.c_str(), note.messages);
  return id;
}

// A fresh page at home; without a last note, so that nothing but the bench opens one.
void reload_at_home(e2e::ProgramSession& program) {
  program.execute(
      "localStorage.removeItem('tarnwick:last-chat'); location.hash = '#/'; window.__reloading = true; location.reload();");
  program.wait_for("!window.__reloading && !!document.querySelector('[data-testid=home-page]')", 60s);
}

// Opens the note from where the page is; answers ms until its newest row is drawn.
double open_note(e2e::ProgramSession& program, const Note& note) {
  return program.execute_async(R"js(
    const [chatId, lastId] = arguments;
    const started = performance.now();
    location.hash = '#/chat/' + chatId;
    const check = () => {
      const rows = document.querySelectorAll('[data-message-row]');
      if (rows.length && rows[rows.length - 1].dataset.messageRow === lastId)
        requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
      else requestAnimationFrame(check);
    };
    check();
  )js",
                               Json::array({note.id, last_row_id(note)}))
      .get<double>();
}

double floor_of(e2e::ProgramSession& program, const Note& note) {
  program.execute("location.href = new URL('/e2e-pages/note-floor.html?note=' + encodeURIComponent(arguments[0]), location.href).href;",
                  Json::array({note.id}));
  program.wait_for("location.pathname.endsWith('/e2e-pages/note-floor.html') && !!window.__floor", 60s);
  const Json floor = program.execute_async("window.__floor.then(done, (error) => done({ error: String(error) }));");
  if (!floor.contains("ms")) throw std::runtime_error("floor page failed: " + floor.dump());
  return floor["ms"].get<double>();
}

void back_to_app(e2e::ProgramSession& program) {
  program.execute("location.href = new URL('/index.html#/', location.href).href;");
  program.wait_for("location.pathname.endsWith('/index.html') && !!document.querySelector('[data-testid=home-page]')", 60s);
}

struct Scroll {
  double p95_ms;
  int mounted_rows;
  int frames;
};

// Scrolls the open note up 20 screens, an eighth of a screen a frame.
Scroll scroll_up(e2e::ProgramSession& program) {
  const Json result = program.execute_async(R"js(
    const stream = document.querySelector('[data-testid=message-stream]');
    const screens = arguments[0];
    const step = stream.clientHeight / 8;
    const frames = [];
    let moved = 0;
    let last = 0;
    const tick = (now) => {
      if (last) frames.push(now - last);
      last = now;
      if (moved >= screens * stream.clientHeight) {
        frames.sort((a, b) => a - b);
        done({ p95: frames[Math.floor(frames.length * 0.95)], frames: frames.length, mounted: document.querySelectorAll('[data-message-row]').length });
        return;
      }
      stream.scrollTop -= step;
      moved += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  )js",
                                            Json::array({kScreens}));
  return {result["p95"].get<double>(), result["mounted"].get<int>(), result["frames"].get<int>()};
}

struct Typing {
  double enter_to_bubble_ms;
  double key_to_composer_ms;
};

// In the open note (send mode "enter"): types and sends kSends messages.
Typing type_and_send(e2e::ProgramSession& program) {
  program.execute(R"js(
    const area = document.querySelector(arguments[0]);
    window.__keyLatencies = [];
    area.addEventListener('keydown', (event) => { window.__keyDownAt = performance.now(); }, true);
    area.addEventListener('input', () => {
      const at = window.__keyDownAt;
      requestAnimationFrame(() => requestAnimationFrame(() => window.__keyLatencies.push(performance.now() - at)));
    });
  )js",
                  Json::array({kComposer}));
  std::vector<double> sends;
  for (int send = 0; send < kSends; ++send) {
    const std::string text = "bench send " + std::to_string(send);
    program.click(program.find(kComposer));
    program.type_keys(text);
    program.wait_for("document.querySelector('" + std::string(kComposer) + "').value === " + Json(text).dump());
    program.execute(R"js(
      const text = arguments[0];
      window.__sent = new Promise((resolve) => {
        const check = () => {
          const rows = document.querySelectorAll('[data-message-row]');
          const last = rows[rows.length - 1];
          if (last && last.textContent.includes(text))
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - window.__keyDownAt)));
          else requestAnimationFrame(check);
        };
        check();
      });
    )js",
                    Json::array({text}));
    program.press_keys({e2e::key::kEnter});
    sends.push_back(program.execute_async("window.__sent.then(done);").get<double>());
    program.wait_for("document.querySelector('" + std::string(kComposer) + "').value === ''");
  }
  std::vector<double> keys = program.execute("return window.__keyLatencies;").get<std::vector<double>>();
  return {median(sends), median(keys)};
}

}  // namespace

int main() {
  // Figures show as they come, also when the output is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<Note> notes = {{"bench-10000", 10000}, {"bench-1000", 1000}, {"bench-100", 100}};
  e2e::ProgramSession::Options options;
  options.home = e2e::home_after_first_start(1280, 800);
  for (const Note& note : notes) write_note(e2e::database_in(*options.home), note);

  auto program = e2e::ProgramSession::start(options);
  program->wait_until_settled();
  program->execute("localStorage.setItem('tarnwick:send-mode', 'enter');");
  // Each note's document is built on its first opening.
  for (const Note& note : notes) {
    reload_at_home(*program);
    open_note(*program, note);
  }

  std::printf("note page, 1280 x 800 window\n");
  std::vector<double> opened(notes.size()), floors(notes.size());
  for (size_t index = 0; index < notes.size(); ++index) {
    std::vector<double> pages, floor_samples;
    for (int page = 0; page < kFreshPages; ++page) {
      reload_at_home(*program);
      pages.push_back(open_note(*program, notes[index]));
    }
    for (int page = 0; page < kFreshPages; ++page) floor_samples.push_back(floor_of(*program, notes[index]));
    back_to_app(*program);
    opened[index] = median(pages);
    floors[index] = median(floor_samples);
    std::printf("  %5d messages: first screen painted %.0f ms (median of %d fresh pages), floor (open and derive alone) %.0f ms\n",
                notes[index].messages, opened[index], kFreshPages, floors[index]);
  }
  std::printf("  10,000 minus its floor vs 100: %.0f / %.0f ms, ratio %.2f (target <= 1.50)\n", opened[0] - floors[0], opened[2],
              (opened[0] - floors[0]) / opened[2]);

  std::vector<Scroll> scrolls;
  for (size_t index : {0u, 1u}) {
    reload_at_home(*program);
    open_note(*program, notes[index]);
    scrolls.push_back(scroll_up(*program));
    std::printf("  %5d messages: scrolling %d screens up, p95 frame %.1f ms over %d frames, %d rows mounted at the end\n",
                notes[index].messages, kScreens, scrolls.back().p95_ms, scrolls.back().frames, scrolls.back().mounted_rows);
  }
  std::printf("  p95 frame 10,000 vs 1,000: ratio %.2f (target <= 1.30)\n", scrolls[0].p95_ms / scrolls[1].p95_ms);

  std::vector<Typing> typing;
  for (size_t index : {0u, 2u}) {
    reload_at_home(*program);
    open_note(*program, notes[index]);
    typing.push_back(type_and_send(*program));
    std::printf("  %5d messages: Enter to bubble drawn %.1f ms, keystroke to composer drawn %.1f ms (medians)\n", notes[index].messages,
                typing.back().enter_to_bubble_ms, typing.back().key_to_composer_ms);
  }
  std::printf("  10,000 vs 100: Enter to bubble ratio %.2f, keystroke ratio %.2f (target <= 1.20 each)\n",
              typing[0].enter_to_bubble_ms / typing[1].enter_to_bubble_ms, typing[0].key_to_composer_ms / typing[1].key_to_composer_ms);
}
