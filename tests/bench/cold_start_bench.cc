// Benchmark (not a test): cold start of the program to the entry page's first
// paint, median of 10 starts with fresh data folders, next to the same
// measure for a bare WebKitGTK window showing one static page, with the ratio
// (target <= 1.2). Both are started and read through the same WebDriver path,
// so its overhead is on both sides.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"

namespace {

using test_support::median;

constexpr int kStarts = 10;

double now_epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// When the page first painted, in epoch milliseconds, from its paint timing
// entries (the first contentful paint, else the first paint).
double first_paint_epoch_ms(e2e::ProgramSession& session) {
  const e2e::Json paint = session.execute_async(R"js(
    const read = () => {
      const entries = performance.getEntriesByType("paint");
      const entry = entries.find((e) => e.name === "first-contentful-paint") ||
                    entries.find((e) => e.name === "first-paint");
      if (entry) return done({ at: performance.timeOrigin + entry.startTime, kind: entry.name });
      if (performance.now() > 30000) return done({ error: "no paint entry" });
      setTimeout(read, 5);
    };
    read();
  )js");
  if (!paint.contains("at")) throw std::runtime_error("the page reports no paint: " + paint.dump());
  return paint["at"].get<double>();
}

double cold_start_ms(const e2e::ProgramSession::Options& options) {
  const double started = now_epoch_ms();
  auto session = e2e::ProgramSession::start(options);
  return first_paint_epoch_ms(*session) - started;
}

}  // namespace

int main() {
  e2e::ProgramSession::Options program;
  e2e::ProgramSession::Options bare;
  bare.binary = e2e::bare_webview_binary();
  bare.args = {"--static"};

  // One start of each first, so both measure a warm disk cache.
  cold_start_ms(program);
  cold_start_ms(bare);
  std::vector<double> program_ms, bare_ms;
  for (int i = 0; i < kStarts; ++i) {
    program_ms.push_back(cold_start_ms(program));
    bare_ms.push_back(cold_start_ms(bare));
  }
  const double program_median = median(program_ms);
  const double bare_median = median(bare_ms);
  std::printf("cold start to first paint (median of %d starts): program %.0f ms, bare WebKitGTK %.0f ms, "
              "ratio %.2f (target <= 1.20)\n",
              kStarts, program_median, bare_median, program_median / bare_median);
}
