// Benchmark of the note tree (not a test), each figure next to its floor in
// the same run, with the target ratio printed beside it:
//   - the sidebar's first render (page navigation start to the tree's rows
//     drawn, median of 7 reloads) of 2,000 nested notes next to 20 (<= 2x);
//   - the 95th-percentile frame time while a drag, driven by the page one
//     move per frame, crosses the tree and rests at its bottom edge,
//     2,000 notes next to 20 (<= 1.5x);
//   - a drop that renumbers 2,000 siblings (sort orders 1, 2, 3, ... leave
//     no room between two), from the release to the new order drawn, next to
//     the same new orders written as one bare transaction through the page's
//     bridge, in the same statements of 200 notes the store uses (<= 3x),
//     median of 3;
//   - a note opened from the tree of 2,000 notes, from the click to its first
//     message drawn, next to its prefetch alone (the page's own
//     "tarnwick:note-prefetch" measure of the same open) (<= 1.5x), median of 5.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"
#include "test_support/sqlite3_cli.h"

namespace {

using e2e::Json;
using e2e::Point;
using e2e::PointerActions;
using e2e::ProgramSession;
using test_support::median;
namespace fs = std::filesystem;

constexpr int kReloads = 7;
constexpr int kDrops = 3;
constexpr int kOpens = 5;

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// A data folder whose first workspace holds `count` notes: a quarter at the
// top level, each with three children; or, `flat`, all at the top level with
// the sort orders 1, 2, 3, …
std::shared_ptr<test_support::TempDir> home_with_notes(int count, bool flat) {
  auto home = e2e::home_after_first_start(1280, 900);
  const fs::path database = e2e::database_in(*home);
  const std::string last = std::to_string(count - 1);
  const std::string parent = flat ? "NULL" : "CASE WHEN i % 4 = 0 THEN NULL ELSE printf('n-%04d', i - i % 4) END";
  const std::string order = flat ? "i + 1" : "CASE WHEN i % 4 = 0 THEN (i / 4 + 1) * 1024 ELSE (i % 4) * 1024 END";
  test_support::sqlite3_write(database,
                              "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + last + ") "
                              "INSERT INTO chats (id, workspaceId, parentId, sortOrder, title, createdAt, updatedAt, messageCount) "
                              "SELECT printf('n-%04d', i), w.id, " + parent + ", " + order + ", printf('笔记 %04d', i), 1, 1700000000000, 0 "
                              "FROM workspaces w, n;");
  // 笔记 0004 holds 30 messages, to be opened.
  test_support::sqlite3_write(database,
                              "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i < 29) "
                              "INSERT INTO block_index (id, chatId, text, role, timestamp) "
                              "SELECT printf('b-%02d', i), 'n-0004', printf('第 %d 条消息 message %d', i, i), 'user', 1700000000000 + i FROM m;");
  return home;
}

std::unique_ptr<ProgramSession> start_on(const std::shared_ptr<test_support::TempDir>& home) {
  ProgramSession::Options options;
  options.home = home;
  auto program = ProgramSession::start(options);
  program->wait_until_settled();
  program->wait_for("!!document.querySelector(`[data-note-id='n-0000']`)", std::chrono::seconds(60));
  return program;
}

Point row_point(ProgramSession& program, const std::string& id, double fraction) {
  const Json box = program.execute(
      "const r = document.querySelector(`[data-note-id='${arguments[0]}']`).getBoundingClientRect();"
      "return [Math.round(r.left + 60), Math.round(r.top + r.height * arguments[1])];",
      Json::array({id, fraction}));
  return {box[0].get<int>(), box[1].get<int>()};
}

// Navigation start to the first frame after the tree's rows are in the
// reloaded page.
double first_render_ms(ProgramSession& program) {
  const double before = program.execute("return performance.timeOrigin;").get<double>();
  program.execute("location.reload();");
  for (;;) {
    Json seen;
    try {
      seen = program.execute_async(R"js(
        if (performance.timeOrigin === arguments[0] || !document.querySelector("[data-testid=note-tree-row]")) return done(null);
        requestAnimationFrame(() => done(performance.now()));
      )js",
                                   Json::array({before}));
    } catch (const std::exception&) {
      continue;  // the old page went away under the script
    }
    if (seen.is_number()) return seen.get<double>();
  }
}

// The frame times while a drag crosses the tree from its first row down to
// its bottom edge and rests there, scrolling, for the rest of 150 frames.
// The page drives the pointer itself, one move per frame: WebKitGTK's
// driver holds the page's frames back while it sends actions, so a gesture
// sent through it would count its own pauses, not the tree's work.
std::vector<double> drag_frames(ProgramSession& program) {
  const Json frames = program.execute_async(R"js(
    const row = document.querySelector("[data-note-id='n-0000']");
    const box = row.getBoundingClientRect();
    const bottom = document.querySelector("[data-testid=notes-scroller]").getBoundingClientRect().bottom - 10;
    const x = box.left + 60;
    let y = box.top + box.height / 2;
    const pointer = (at) => ({ bubbles: true, cancelable: true, pointerId: 7, pointerType: "mouse", isPrimary: true, button: 0, buttons: 1, clientX: x, clientY: at });
    row.dispatchEvent(new PointerEvent("pointerdown", pointer(y)));
    const times = [];
    let last = performance.now();
    const tick = (now) => {
      times.push(now - last);
      last = now;
      y = Math.min(bottom, y + 8);
      window.dispatchEvent(new PointerEvent("pointermove", pointer(y)));
      if (times.length < 150) return requestAnimationFrame(tick);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      window.dispatchEvent(new PointerEvent("pointerup", pointer(y)));
      done(times.slice(2));
    };
    requestAnimationFrame(tick);
  )js");
  std::vector<double> times;
  for (const auto& frame : frames) times.push_back(frame.get<double>());
  return times;
}

struct Drop {
  double drop_ms;
  double bare_ms;
};

// 笔记 0000 dropped between 笔记 0002 and 笔记 0003 (sort orders 3 and 4):
// every sibling is renumbered. Then the same updates, bare.
Drop renumbering_drop(ProgramSession& program) {
  program.execute(R"js(
    window.__dropEnd = null;
    window.addEventListener("pointerup", () => {
      const started = performance.now();
      const check = () => {
        const row = document.querySelector("[data-note-id='n-0000']");
        if (row && row.nextElementSibling?.dataset.noteId === "n-0003") window.__dropEnd = performance.now() - started;
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, { once: true, capture: true });
  )js");
  const Point target = row_point(program, "n-0003", 0.1);
  program.perform(PointerActions().move_to(row_point(program, "n-0000", 0.5)).press().move_to(target, 8).release());
  program.wait_for("window.__dropEnd !== null", std::chrono::seconds(60));
  const double drop_ms = program.execute("return window.__dropEnd;").get<double>();
  const double bare_ms = program.execute_async(R"js(
    const ids = [...Array(2000).keys()].map((i) => "n-" + String(i).padStart(4, "0"));
    const started = performance.now();
    (async () => {
      await window.__shell.invoke("db_tx", { op: "begin" });
      for (let start = 0; start < ids.length; start += 200) {
        const chunk = ids.slice(start, start + 200);
        await window.__shell.invoke("db_exec", {
          mode: "run",
          sql: "WITH v(id, sortOrder) AS (VALUES " + chunk.map(() => "(?, ?)").join(", ") + ") UPDATE chats SET sortOrder = v.sortOrder FROM v WHERE chats.id = v.id",
          params: chunk.flatMap((id, index) => [id, (start + index + 1) * 1024]),
        });
      }
      await window.__shell.invoke("db_tx", { op: "commit" });
      done(performance.now() - started);
    })();
  )js").get<double>();
  return {drop_ms, bare_ms};
}

struct Open {
  double first_screen_ms;
  double prefetch_ms;
};

// Opens 笔记 0004 from the tree: the click to its first message drawn, and
// the prefetch's own measure of that open.
Open open_from_tree(ProgramSession& program) {
  program.execute(R"js(
    performance.clearMeasures("tarnwick:note-prefetch");
    window.__openEnd = null;
    window.addEventListener("click", () => {
      const started = performance.now();
      const check = () => {
        if (location.hash.startsWith("#/chat/n-0004") && document.querySelector("[data-message-row]")) window.__openEnd = performance.now() - started;
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    }, { once: true, capture: true });
  )js");
  program.click(program.find("[data-note-id='n-0004']"));
  program.wait_for("window.__openEnd !== null", std::chrono::seconds(30));
  const Json times = program.execute("return [window.__openEnd, performance.getEntriesByName('tarnwick:note-prefetch').at(-1)?.duration ?? null];");
  program.execute("location.hash = '#/';");
  program.wait_for("['', '#/'].includes(location.hash) && document.getAnimations().length === 0");
  return {times[0].get<double>(), times[1].is_number() ? times[1].get<double>() : 0};
}

void render_and_drag() {
  auto small_home = home_with_notes(20, false);
  auto large_home = home_with_notes(2000, false);
  std::vector<double> small_render, large_render, small_frames, large_frames;
  {
    auto small = start_on(small_home);
    for (int run = 0; run < kReloads; ++run) small_render.push_back(first_render_ms(*small));
    small->wait_for("!!document.querySelector(`[data-note-id='n-0000']`)");
    small_frames = drag_frames(*small);
  }
  {
    auto large = start_on(large_home);
    for (int run = 0; run < kReloads; ++run) large_render.push_back(first_render_ms(*large));
    large->wait_for("!!document.querySelector(`[data-note-id='n-0000']`)");
    large_frames = drag_frames(*large);
  }
  const double small_render_ms = median(small_render);
  const double large_render_ms = median(large_render);
  std::printf("sidebar first render (navigation start to rows drawn, median of %d): 2,000 notes %.0f ms, 20 notes %.0f ms, ratio %.2f (target <= 2.00)\n",
              kReloads, large_render_ms, small_render_ms, large_render_ms / small_render_ms);
  const double small_p95 = percentile(small_frames, 0.95);
  const double large_p95 = percentile(large_frames, 0.95);
  std::printf("p95 frame time while dragging: 2,000 notes %.1f ms (%zu frames), 20 notes %.1f ms (%zu frames), ratio %.2f (target <= 1.50)\n", large_p95,
              large_frames.size(), small_p95, small_frames.size(), large_p95 / small_p95);
  std::fflush(stdout);
}

void open_note() {
  auto large_home = home_with_notes(2000, false);
  std::vector<double> opens, prefetches;
  auto large = start_on(large_home);
  for (int run = 0; run < kOpens; ++run) {
    const Open open = open_from_tree(*large);
    opens.push_back(open.first_screen_ms);
    prefetches.push_back(open.prefetch_ms);
  }
  const double open_ms = median(opens);
  const double prefetch_ms = median(prefetches);
  std::printf("note opened from the tree to its first screen (median of %d): %.0f ms, its prefetch alone %.0f ms, ratio %.2f (target <= 1.50)\n", kOpens,
              open_ms, prefetch_ms, prefetch_ms > 0 ? open_ms / prefetch_ms : 0.0);
  std::fflush(stdout);
}

void renumbering() {
  auto flat_home = home_with_notes(2000, true);
  const fs::path database = e2e::app_data_dir(*flat_home) / "tarnwick.sqlite";
  std::vector<double> drops, bares;
  for (int run = 0; run < kDrops; ++run) {
    test_support::sqlite3_write(database, "UPDATE chats SET sortOrder = CAST(substr(id, 3) AS INTEGER) + 1 WHERE id LIKE 'n-%';");
    auto flat = start_on(flat_home);
    const Drop drop = renumbering_drop(*flat);
    drops.push_back(drop.drop_ms);
    bares.push_back(drop.bare_ms);
  }
  const double drop_ms = median(drops);
  const double bare_ms = median(bares);
  std::printf("drop renumbering 2,000 siblings (release to new order drawn, median of %d): %.0f ms, the same updates as one bare transaction %.0f ms, ratio %.2f (target <= 3.00)\n",
              kDrops, drop_ms, bare_ms, drop_ms / bare_ms);
  std::fflush(stdout);
}

}  // namespace

// With an argument ("render", "open" or "drop") only that part runs.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "render") render_and_drag();
  if (only.empty() || only == "open") open_note();
  if (only.empty() || only == "drop") renumbering();
}
