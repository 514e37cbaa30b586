// Round trip of `tarnwick-cli status` against the running desktop program
// whose page answers at once, next to the same request sent by a minimal raw
// TCP client in the same run, plus the client's own start-up.
//
// The minimal client is a program of its own (agent_raw_client), started the
// same way, so the ratio shows what tarnwick-cli adds; the same request from
// inside this process is printed as well, to show the round trip alone.
// Targets: CLI median at most 1.5 times the raw client's; start-up under 5 ms.
// Needs DISPLAY (an X server such as Xvfb). Not a test: it prints and ends 0.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent_protocol/loopback_socket.h"
#include "agent_test_page.h"
#include "program_session.h"
#include "test_support/median.h"
#include "test_support/program_run.h"
#include "test_support/text_file.h"

namespace {

using test_support::median;

using e2e::Json;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 200;
constexpr int kWarmUp = 10;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One request line, one reply line, as plainly as a client can.
Clock::duration raw_round_trip(std::uint16_t port, const std::string& line) {
  const auto started = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = tarnwick::agent_protocol::loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("raw client cannot connect");
  }
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  const auto took = Clock::now() - started;
  if (reply.find("\"ok\":true") == std::string::npos) throw std::runtime_error("raw client got " + reply);
  return took;
}

}  // namespace

int main() {
  auto program = e2e::ProgramSession::start();
  program->wait_until_settled();
  e2e::install_agent_test_page(*program, "answer");
  const Json on = program->invoke("agent_set_enabled", Json{{"enabled", true}});
  if (!on.contains("ok")) throw std::runtime_error("switch-on failed: " + on.dump());

  const Json discovery = Json::parse(test_support::read_text(program->data_dir() / "agent.json"));
  const auto port = discovery["port"].get<std::uint16_t>();
  const std::string line = Json{{"api", 1}, {"args", Json::object()}, {"cmd", "status"}, {"id", 1},
                                {"token", discovery["token"]}}
                               .dump() +
                           "\n";
  const auto& env = program->environment();
  const auto cli = e2e::cli_binary();

  const auto timed_run = [&](const e2e::fs::path& binary, const std::vector<std::string>& args) {
    const test_support::ProgramRun run = test_support::run_program(binary, args, env);
    if (run.exit_code != 0 || run.out.empty()) {
      throw std::runtime_error(binary.string() + " failed: " + std::to_string(run.exit_code) + " " + run.err);
    }
    return run.took;
  };
  const e2e::fs::path raw_client = AGENT_RAW_CLIENT;
  const std::vector<std::string> raw_args = {std::to_string(port), line};
  for (int i = 0; i < kWarmUp; ++i) {
    timed_run(cli, {"status"});
    timed_run(raw_client, raw_args);
    raw_round_trip(port, line);
  }

  // Alternated, so all clients meet the same conditions.
  std::vector<double> cli_ms, raw_ms, in_process_ms, start_ms, spawn_ms;
  for (int i = 0; i < kRuns; ++i) {
    cli_ms.push_back(ms(timed_run(cli, {"status"})));
    raw_ms.push_back(ms(timed_run(raw_client, raw_args)));
    in_process_ms.push_back(ms(raw_round_trip(port, line)));
  }
  // Start-up: a run that connects nowhere, next to spawning a program that does nothing.
  for (int i = 0; i < kRuns; ++i) {
    start_ms.push_back(ms(test_support::run_program(cli, {"--version"}, env).took));
    spawn_ms.push_back(ms(test_support::run_program("/bin/true", {}, env).took));
  }

  const double cli_median = median(cli_ms);
  const double raw_median = median(raw_ms);
  const double ratio = cli_median / raw_median;
  const double start_median = median(start_ms);
  const double spawn_median = median(spawn_ms);
  std::printf("agent round trip, median of %d runs\n", kRuns);
  std::printf("  tarnwick-cli status   %8.3f ms\n", cli_median);
  std::printf("  raw TCP client        %8.3f ms\n", raw_median);
  std::printf("  (same request from inside this process: %.3f ms)\n", median(in_process_ms));
  std::printf("  ratio                 %8.2f x   (target <= 1.50: %s)\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
  // Start to exit of a run that touches no file or socket: an upper bound on
  // the client's own start-up, spawning included.
  std::printf("tarnwick-cli --version  %8.3f ms   (target < 5: %s; an empty program: %.3f ms)\n", start_median,
              start_median < 5 ? "met" : "MISSED", spawn_median);
  return 0;
}
