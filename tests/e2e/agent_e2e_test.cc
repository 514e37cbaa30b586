// The local agent channel end to end: tarnwick-cli against the running
// desktop program, whose page answers agent:request through agent_reply.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "agent_protocol/loopback_socket.h"

#include "agent_test_page.h"
#include "program_session.h"
#include "test_support/program_run.h"
#include "test_support/text_file.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::Input;
using test_support::ProgramRun;
using test_support::read_text;
using test_support::run_program;

// Starts a fresh program for each test, with a test page script in place of the real answers, and
// runs the console client against it as a separate process. Switching the channel on publishes a
// discovery file with the port and token; the client's request then goes through the program to
// the page, which records it in `__agentSeen`. Tests compare the client's output and exit code
// with that record, which shows whether a request was refused before it reached the page. The
// channel must be on before the port or token is read.
class AgentEndToEnd : public ::testing::Test {
 protected:
  // The answers are installed only after start-up has settled, and start in the "answer" mode that
  // one test later changes.
  void SetUp() override {
    program_ = ProgramSession::start();
    program_->wait_until_settled();
    install_agent_test_page(*program_, "answer");
  }

  // Returns the channel's status out of the "ok" wrapper, or null when the command failed. That
  // failure is recorded with EXPECT because ASSERT can't be used in a function that returns a
  // value.
  Json switch_agent(bool enabled) {
    const Json answer = program_->invoke("agent_set_enabled", Json{{"enabled", enabled}});
    EXPECT_TRUE(answer.contains("ok")) << answer;
    return answer.value("ok", Json());
  }

  // Without `input` the client gets no standard input; with it, even an empty string, it gets a
  // pipe. That is how `append` receives its text.
  ProgramRun cli(const std::vector<std::string>& args, const std::optional<std::string>& input = {}) {
    return run_program(cli_binary(), args, program_->environment(), input ? Input::kPipe : Input::kNothing,
                       input.value_or(""));
  }

  fs::path discovery_path() const { return program_->data_dir() / "agent.json"; }

  // Read from the file at every call, because the values belong to the channel that is on now.
  std::uint16_t agent_port() const { return Json::parse(read_text(discovery_path()))["port"].get<std::uint16_t>(); }
  std::string agent_token() const { return Json::parse(read_text(discovery_path()))["token"].get<std::string>(); }

  // A connection to the channel that has sent `bytes`; -1 when refused.
  int connect_and_send(const std::string& bytes) const {
    // Close-on-exec keeps client processes started later from inheriting the socket; they would
    // hold the connection open after the test closed its own end.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = tarnwick::agent_protocol::loopback_address(agent_port());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    (void)tarnwick::agent_protocol::send_all(fd, bytes);
    // The caller owns the descriptor and must close it. The result of sending is ignored, since
    // the program may refuse and hang up before it has read everything; tests judge by the reply.
    return fd;
  }

  // What was asked, in order.
  Json seen() { return program_->execute("return window.__agentSeen;"); }

  std::unique_ptr<ProgramSession> program_;
};

TEST_F(AgentEndToEnd, TheConsoleClientReachesThePageAndPrintsItsAnswers) {
  const Json status = switch_agent(true);
  ASSERT_EQ(status["running"], true) << status;
  const Json discovery = Json::parse(read_text(discovery_path()));
  EXPECT_EQ(discovery["port"], status["port"]);
  EXPECT_EQ(discovery["pid"], program_->program_pid());
  EXPECT_EQ(discovery["appVersion"], "1.2.55");
  // The status asked for later equals the one that switching on returned, start time included.
  EXPECT_EQ(program_->invoke("agent_status"), (Json{{"ok", status}}));

  const ProgramRun plain = cli({"status"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "应用：Tarnwick\n版本：1.2.55\n平台：desktop\n登录：未登录（仅本地）\n当前空间：个人空间（个人）\n空间数：1\n");

  // The two words become one query joined by a space, "周报 要点", as the recorded request below
  // shows.
  const ProgramRun search = cli({"search", "周报", "要点", "--json"});
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_EQ(search.out,
            "{\n"
            "  \"hits\": [\n"
            "    {\n"
            "      \"blockId\": \"b1\",\n"
            "      \"noteId\": \"n1\",\n"
            "      \"text\": \"周报 要点\"\n"
            "    }\n"
            "  ]\n"
            "}\n");

  // An error answered by the page ends in exit code 1, with the message on standard error and
  // nothing on standard output.
  const ProgramRun read = cli({"read", "n404"});
  EXPECT_EQ(read.exit_code, 1);
  EXPECT_EQ(read.err, "找不到笔记 n404（NOTE_NOT_FOUND）\n");
  EXPECT_EQ(read.out, "");

  // The piped text keeps its final newline: seven characters and the newline make the 8 in the
  // output.
  const ProgramRun append = cli({"append", "n1", "--role", "user"}, "来自管道的文字\n");
  EXPECT_EQ(append.exit_code, 0) << append.err;
  EXPECT_EQ(append.out, "已追加 b-new（8 字）\n");

  // Each command ran in its own process, yet the ids count from 1 to 4, so the numbering is the
  // program's and not the client's. The records also show the defaults for options that weren't
  // given: a limit of 20 for search and 200 for read, text format and a null workspace.
  EXPECT_EQ(seen(), Json::parse(R"([
    {"args": {}, "cmd": "status", "id": 1},
    {"args": {"all": false, "limit": 20, "query": "周报 要点", "workspace": null}, "cmd": "search", "id": 2},
    {"args": {"format": "text", "limit": 200, "noteId": "n404", "workspace": null}, "cmd": "read", "id": 3},
    {"args": {"noteId": "n1", "role": "user", "text": "来自管道的文字\n", "workspace": null}, "cmd": "append", "id": 4}
  ])"));
}

TEST_F(AgentEndToEnd, AStaleTokenOrASwitchedOffChannelEndsWithItsExitCode) {
  switch_agent(true);
  const std::string published = read_text(discovery_path());
  // Only the token is replaced. The port stays right, so the client does connect and is refused
  // for the token alone.
  Json forged = Json::parse(published);
  forged["token"] = std::string(32, '0');
  // The temporary stream closes at the end of the statement, so the file is written out before the
  // client starts.
  std::ofstream(discovery_path(), std::ios::binary) << forged.dump();
  const ProgramRun stale_token = cli({"status"});
  EXPECT_EQ(stale_token.exit_code, 5);
  EXPECT_EQ(stale_token.err, "token 无效，请重新读取发现文件（TOKEN_INVALID）\n");

  EXPECT_EQ(switch_agent(false), (Json{{"running", false}, {"port", nullptr}, {"startedAt", nullptr}}));
  EXPECT_FALSE(fs::exists(discovery_path()));
  // With the discovery file gone the client has no port to try, and prints general advice instead
  // of a connection error.
  const ProgramRun off = cli({"status"});
  EXPECT_EQ(off.exit_code, 3);
  EXPECT_TRUE(off.err.starts_with("连不上 Tarnwick。请确认：\n")) << off.err;

  // The file a program left behind when it ended with the channel on.
  std::ofstream(discovery_path(), std::ios::binary) << published;
  // The file is back but nobody listens on its port. The exit code is still 3, while the message
  // now names the port, which `forged` shares with the published file.
  const ProgramRun stale = cli({"search", "x"});
  EXPECT_EQ(stale.exit_code, 3);
  EXPECT_EQ(stale.err, "连不上 Tarnwick 的本地端口（" + std::to_string(forged["port"].get<int>()) +
                           "）：Connection refused\nApp 可能已经退出；重新打开后再试。\n");
  // None of the three attempts got as far as the page.
  EXPECT_EQ(seen(), Json::array());
}

TEST_F(AgentEndToEnd, APageThatDoesNotAnswerEndsInTimeout) {
  // In this mode the page records a request but leaves it unanswered, so the program's own limit
  // has to end the wait.
  program_->execute("window.__agentMode = 'silent';");
  switch_agent(true);
  const ProgramRun run = cli({"status"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "界面没有在 20 秒内返回结果（可能正在启动或卡住）（TIMEOUT）\n");
  // The lower bound shows that the error came from waiting the time out, not from an early
  // failure. The single record below shows that the request wasn't repeated.
  EXPECT_GE(run.took, 20s);
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(AgentEndToEnd, AHostileRequestLineIsRefusedAndTheProgramGoesOnAnswering) {
  switch_agent(true);
  // About 200 KB: an id nesting 100,000 arrays, behind the right token.
  const std::string line = R"({"cmd":"status","id":)" + std::string(100'000, '[') + std::string(100'000, ']') +
                           R"(,"token":")" + agent_token() + "\"}\n";
  // The token is right, so the refusal can only be about the nesting.
  const int fd = connect_and_send(line);
  ASSERT_GE(fd, 0);
  const auto reply = tarnwick::agent_protocol::read_line(fd);
  ::close(fd);
  // The line was refused as a whole, so there is no id to send back and the reply carries null.
  EXPECT_EQ(reply.line,
            R"({"error":{"code":"BAD_REQUEST","message":"请求不是合法 JSON: 嵌套超过 64 层"},"id":null,"ok":false})" "\n");

  const ProgramRun after = cli({"status"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(program_->invoke("agent_status")["ok"]["running"], true);
  // The one record is the status request just made; the nested line never reached the page.
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(AgentEndToEnd, IdlePeersDoNotLockTheConsoleClientOut) {
  switch_agent(true);
  std::vector<int> idle;
  for (int i = 0; i < 70; ++i) {
    // Half of the 70 peers send nothing and half an opening brace without a newline, so the
    // program waits for the rest of a line on all of them.
    const int fd = connect_and_send(i % 2 == 0 ? "" : "{");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  const ProgramRun served = cli({"status"});
  EXPECT_EQ(served.exit_code, 0) << served.err;
  // All 70 connections are still open here, so the client was served beside them and not after
  // they had gone.
  EXPECT_LT(served.took, 5s);
  for (const int fd : idle) ::close(fd);
  EXPECT_EQ(program_->invoke("agent_status")["ok"]["running"], true);
}

// Runs with the channel off from start to end, to show that asking for the setup info doesn't
// switch it on.
TEST_F(AgentEndToEnd, SetupInfoNamesTheClientBesideTheProgram) {
  const Json info = program_->invoke("agent_setup_info").value("ok", Json());
  const fs::path cli_path = desktop_binary().parent_path() / "tarnwick-cli";
  const fs::path guide_path = program_->data_dir() / "agent-guide.md";
  EXPECT_EQ(info, (Json{{"cliPath", cli_path.string()},
                        {"guidePath", guide_path.string()},
                        {"prompt", "读一下这份说明，按它把 Tarnwick 接进来；遇到失败就停下问我：\n" + guide_path.string()}}));
  // The guide must give the client's full path on a line of its own, indented by four spaces.
  EXPECT_NE(read_text(guide_path).find("\n    " + cli_path.string() + "\n"), std::string::npos);
  // The path handed to the agent runs.
  const ProgramRun version = cli_path.empty() ? ProgramRun{} : run_program(cli_path, {"-V"}, program_->environment());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "tarnwick-cli 1.2.50\n");
  // The channel stays as it was.
  EXPECT_EQ(program_->invoke("agent_status"), (Json{{"ok", {{"running", false}, {"port", nullptr}, {"startedAt", nullptr}}}}));
}

}  // namespace
}  // namespace e2e
