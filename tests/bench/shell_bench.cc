// Benchmark of the command channel and the program's memory, each next to
// the bare WebKitGTK floor measured in the same run (not a test):
//   - round trip of a trivial own command over 2,000 sequential calls from
//     the page, against a bare script-message round trip (target ≤ 1.3×).
//     The page's clock is too coarse for single calls (WebKit rounds
//     performance.now()), so both sides report the mean of the run;
//   - PSS of all the program's processes after start, against a bare window.
#include <cstdio>
#include <thread>

#include "program_session.h"

using namespace std::chrono_literals;

int main() {
  constexpr int kCalls = 2000;
  double shell_ms = 0;
  std::uint64_t shell_kib = 0;
  std::map<std::string, std::string> env;
  auto home = std::make_shared<e2e::TempDir>();
  e2e::SessionBus bus(false);
  {
    e2e::ProgramSession::Options options;
    options.home = home;
    auto program = e2e::ProgramSession::start(options);
    env = program->environment();
    shell_ms = program
                   ->execute_async(R"js(
      (async () => {
        const start = performance.now();
        for (let i = 0; i < arguments[0]; i++) await window.__shell.invoke("app_platform");
        done((performance.now() - start) / arguments[0]);
      })();)js",
                                  e2e::Json::array({kCalls}))
                   .get<double>();
    std::this_thread::sleep_for(2s);
    shell_kib = e2e::process_tree_pss_kib(program->program_pid());
  }

  // The same environment, on a bus of the benchmark's own.
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  e2e::BackgroundProgram bare(e2e::bare_webview_binary(), {"--calls=" + std::to_string(kCalls)}, env);
  const auto result = e2e::Json::parse(bare.read_line());
  const double bare_ms = result["roundTripMs"].get<double>();
  std::this_thread::sleep_for(2s);
  const std::uint64_t bare_kib = e2e::process_tree_pss_kib(bare.pid());

  std::printf("command round trip (mean of %d sequential calls): shell %.3f ms, bare WebKitGTK %.3f ms, ratio %.2f (target <= 1.30)\n",
              kCalls, shell_ms, bare_ms, shell_ms / bare_ms);
  std::printf("memory after start (PSS, all processes): program %.1f MiB, bare window %.1f MiB, ratio %.2f\n",
              shell_kib / 1024.0, bare_kib / 1024.0, static_cast<double>(shell_kib) / bare_kib);
}
