// Benchmark (not a test): memory through a 10-minute voice recording. The
// program records from the composer while a bare WebKitGTK window records
// with MediaRecorder alone, both from the mock microphone and driven the
// same way; PSS of each process tree every 30 s after a first 30 s (the
// pages' own start), and each one's growth over the recording (last over first
// sample), with the ratio of the two (target <= 1.3). Takes 11 minutes.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kRecording = 10min;
constexpr auto kInterval = 30s;
constexpr auto kWarmUp = 30s;

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main() {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_with_window(1280, 800);
  auto program = e2e::ProgramSession::start(options);
  program->wait_until_settled();
  const auto chat_ids = test_support::sqlite3_lines(program->data_dir() / "tarnwick.sqlite",
                                                    "SELECT id FROM chats ORDER BY createdAt LIMIT 1;");
  program->execute("location.hash = '#/chat/' + arguments[0];", e2e::Json::array({chat_ids.at(0)}));
  program->click(program->wait_for_selector("button[aria-label=录制语音]"));
  program->wait_for_selector("[data-testid=recording-bar]");

  e2e::ProgramSession::Options bare_options;
  bare_options.binary = e2e::bare_webview_binary();
  bare_options.args = {"--record"};
  auto bare = e2e::ProgramSession::start(bare_options);
  bare->wait_for("document.body.innerText.includes('recording')");

  std::vector<std::uint64_t> program_kib, bare_kib;
  std::printf("%8s %14s %14s\n", "seconds", "program MiB", "bare MiB");
  const auto started = std::chrono::steady_clock::now() + kWarmUp;
  for (auto at = 0s; at <= kRecording; at += kInterval) {
    std::this_thread::sleep_until(started + at);
    program_kib.push_back(e2e::process_tree_pss_kib(program->program_pid()));
    bare_kib.push_back(e2e::process_tree_pss_kib(bare->program_pid()));
    std::printf("%8lld %14.1f %14.1f\n", static_cast<long long>(at.count()), mib(program_kib.back()), mib(bare_kib.back()));
    std::fflush(stdout);
  }
  program->click(program->find("[data-testid=recording-bar] button:last-child"));

  // Growth as a factor (last sample over first), so that a floor that
  // shrinks still gives a ratio.
  const double program_growth = static_cast<double>(program_kib.back()) / program_kib.front();
  const double bare_growth = static_cast<double>(bare_kib.back()) / bare_kib.front();
  std::printf("PSS growth over a %lld s recording: program x%.2f (%+.1f MiB), bare MediaRecorder page x%.2f (%+.1f MiB), "
              "ratio %.2f (target <= 1.30)\n",
              static_cast<long long>(std::chrono::seconds(kRecording).count()), program_growth,
              mib(program_kib.back()) - mib(program_kib.front()), bare_growth, mib(bare_kib.back()) - mib(bare_kib.front()),
              program_growth / bare_growth);
}
