// Benchmark of the program's start (not a test): time from process start to
// the home route being interactive, median of 10 cold starts on a data folder
// that already holds its first note, next to a bare WebKitGTK window's start
// to the first paint of a static page (target: at most 1.5 times the bare
// window's). Both programs are started by the same WebDriver session set-up,
// so both carry the same automation hand-over.
//
// Process start comes from /proc (10 ms steps). The bare page's paint is its
// own first-contentful-paint entry; the home route counts as interactive
// when a script run through the driver first finds it drawn (a tight poll,
// so a few milliseconds late at most).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"

using namespace std::chrono_literals;

namespace {

using test_support::median;

constexpr int kStarts = 10;

// The wall-clock time (ms since the epoch) at which a process started.
double process_start_epoch_ms(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Fields after the command name start at 3 (state); start time is field 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
  }
  const double start_ticks = std::stod(field);
  std::ifstream system_stat("/proc/stat");
  std::string line;
  double boot_time_s = 0;
  while (std::getline(system_stat, line)) {
    if (line.rfind("btime ", 0) == 0) boot_time_s = std::stod(line.substr(6));
  }
  return (boot_time_s + start_ticks / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

struct Start {
  double total_ms;      // process start to ready
  double page_ms;       // page navigation start to ready
};

Start time_program_start(const std::shared_ptr<test_support::TempDir>& home) {
  e2e::ProgramSession::Options options;
  options.home = home;
  auto program = e2e::ProgramSession::start(options);
  const double started = process_start_epoch_ms(program->program_pid());
  for (;;) {
    const e2e::Json seen = program->execute(
        "return document.querySelector('[data-testid=home-page]')"
        " ? [Date.now(), performance.timeOrigin] : null;");
    if (seen.is_array()) {
      const double ready = seen[0].get<double>();
      return {ready - started, ready - seen[1].get<double>()};
    }
  }
}

Start time_bare_start(const std::shared_ptr<test_support::TempDir>& home) {
  e2e::ProgramSession::Options options;
  options.home = home;
  options.binary = e2e::bare_webview_binary();
  options.args = {"--static"};
  auto bare = e2e::ProgramSession::start(options);
  const double started = process_start_epoch_ms(bare->program_pid());
  const e2e::Json paint = bare->execute_async(R"js(
    const report = () => {
      const entry = performance.getEntriesByName("first-contentful-paint")[0];
      if (entry) done([performance.timeOrigin + entry.startTime, entry.startTime]);
      else requestAnimationFrame(report);
    };
    report();
  )js");
  return {paint[0].get<double>() - started, paint[1].get<double>()};
}

}  // namespace

int main() {
  auto home = std::make_shared<test_support::TempDir>();
  // The first start creates the database and the first note; it is not counted.
  time_program_start(home);

  std::vector<double> program_total, program_page, bare_total, bare_page;
  for (int run = 0; run < kStarts; ++run) {
    const Start program = time_program_start(home);
    program_total.push_back(program.total_ms);
    program_page.push_back(program.page_ms);
    auto bare_home = std::make_shared<test_support::TempDir>();
    const Start bare = time_bare_start(bare_home);
    bare_total.push_back(bare.total_ms);
    bare_page.push_back(bare.page_ms);
  }

  const double program_ms = median(program_total);
  const double bare_ms = median(bare_total);
  std::printf("start to interactive home route (median of %d cold starts): program %.0f ms, bare WebKitGTK static page %.0f ms, ratio %.2f (target <= 1.50)\n",
              kStarts, program_ms, bare_ms, program_ms / bare_ms);
  std::printf("  of which from the page's navigation start: program %.0f ms, bare page %.0f ms\n", median(program_page),
              median(bare_page));
}
