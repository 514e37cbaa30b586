// Benchmark of the command channel and the program's memory, each next to
// the bare WebKitGTK floor measured in the same run (not a test):
//   - round trip of a trivial own command over 2,000 sequential calls from
//     the page, against a bare script-message round trip (target ≤ 1.3×);
//   - PSS of all the program's processes after start, against a bare window.
#include <cstdio>
#include <thread>

#include "program_session.h"

using namespace std::chrono_literals;

namespace {

// The mean round trip of `calls` sequential messages sent by `send` (a page
// expression returning a promise), after as many again to warm up. The
// page's clock is too coarse for one call (WebKit rounds performance.now()),
// so the run is timed whole.
double mean_round_trip_ms(e2e::ProgramSession& program, const std::string& send, int calls) {
  return program
      .execute_async("(async () => {"
                     " for (let i = 0; i < arguments[0]; i++) await " + send + ";"
                     " const start = performance.now();"
                     " for (let i = 0; i < arguments[0]; i++) await " + send + ";"
                     " done((performance.now() - start) / arguments[0]); })();",
                     e2e::Json::array({calls}))
      .get<double>();
}

}  // namespace

int main() {
  constexpr int kCalls = 2000;
  auto home = std::make_shared<test_support::TempDir>();

  e2e::ProgramSession::Options options;
  options.home = home;
  auto program = e2e::ProgramSession::start(options);
  const double shell_ms = mean_round_trip_ms(*program, "window.__shell.invoke('app_platform')", kCalls);
  std::this_thread::sleep_for(2s);
  const std::uint64_t shell_kib = e2e::process_tree_pss_kib(program->program_pid());
  program.reset();

  // The floor: the same engine and driver, the same environment.
  options.binary = e2e::bare_webview_binary();
  auto bare = e2e::ProgramSession::start(options);
  const double bare_ms = mean_round_trip_ms(
      *bare, "window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ cmd: 'ping' })).then(JSON.parse)",
      kCalls);
  std::this_thread::sleep_for(2s);
  const std::uint64_t bare_kib = e2e::process_tree_pss_kib(bare->program_pid());

  std::printf("command round trip (mean of %d sequential calls): shell %.3f ms, bare WebKitGTK %.3f ms, ratio %.2f (target <= 1.30)\n",
              kCalls, shell_ms, bare_ms, shell_ms / bare_ms);
  std::printf("memory after start (PSS, all processes): program %.1f MiB, bare window %.1f MiB, ratio %.2f\n",
              shell_kib / 1024.0, bare_kib / 1024.0, static_cast<double>(shell_kib) / bare_kib);
}
