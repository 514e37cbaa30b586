// The real tarnwick-cli binary against a scripted agent server on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent_protocol/loopback_socket.h"
#include "test_support/program_run.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace tarnwick::cli {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using test_support::Input;
using test_support::ProgramRun;

// The whole help text, compared byte for byte with the program's output; a change of wording there
// needs the same change here.
constexpr std::string_view kUsage =
    "tarnwick-cli — 让外部 Agent 读写 Tarnwick 笔记\n"
    "\n"
    "用法：\n"
    "  tarnwick status                          App 状态、登录态、端口\n"
    "  tarnwick search <关键词> [--limit N]      本地全文搜索\n"
    "  tarnwick read <noteId> [--limit N]       读一篇笔记（带 blockId 锚点）\n"
    "  tarnwick append <noteId> [--text <内容>]  追加一条消息（缺省读 stdin）\n"
    "  tarnwick skill                           输出给 Agent 的技能文档\n"
    "\n"
    "通用参数：\n"
    "  --json             输出 JSON（Agent 应该总是带上）\n"
    "  --role             追加消息的作者：assistant（默认）或 user\n"
    "  --workspace <id>   指定空间；缺省用界面当前选中的那个\n"
    "  --all              跨空间搜索（只对 search 有效）\n"
    "\n"
    "退出码：0 成功 / 1 执行失败 / 2 用法错 / 3 连不上 / 5 token 失效 / 6 版本不匹配\n"
    "\n"
    "这个 tarnwick-cli 和主程序在同一个目录、随安装包一起更新。\n"
    "可以把安装目录加进 PATH 直接用，但**不要把它复制到别处**——复制出去的那份不会跟着升级。\n";

// What exit_unreachable in agent_client.cc prints. The tests compare it exactly, so the two texts
// have to change together.
constexpr std::string_view kUnreachable =
    "连不上 Tarnwick。请确认：\n"
    "  1. 桌面端正在运行（关窗口会收到托盘，托盘菜单里「退出」才是真退出）；\n"
    "  2. 已在「设置 → 通用 → 本地 Agent 访问」里打开开关。\n";

// An agent server that answers every connection with `reply` (nothing at
// all when empty) and records each request line.
class ScriptedServer {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then writes into
  // `address`. The socket is already listening before the thread starts, so a client may connect
  // as soon as the constructor returns.
  explicit ScriptedServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = agent_protocol::loopback_address(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the shutdown makes accept fail so that serve() returns, the join waits for
  // that, and the close comes last so that the descriptor number cannot be reused while the thread
  // might still call accept on it.
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  // Returns a copy taken under the lock, since the server thread may be adding a request at the
  // same moment.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The one request's args, parsed.
  Json only_args() {
    const auto all = requests();
    // With any other number of requests this returns a JSON string. It equals no arguments object,
    // so the caller's comparison fails and prints the count.
    if (all.size() != 1) return "expected one request, saw " + std::to_string(all.size());
    return Json::parse(all.front())["args"];
  }

 private:
  // Handles connections one after another on the server thread, until accept fails.
  void serve() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string line;
      char c;
      // Reading one byte at a time stops exactly after the line feed. A client that closes early
      // leaves a shorter line, which is recorded as well.
      while (::recv(connection, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      // The request was recorded before the reply goes out, so a test that has waited for the
      // client to finish will find it in requests().
      if (!reply_.empty()) (void)!::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards requests_, the one member that changes after the constructor has started the thread.
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Wraps `data` in an answer that read_agent_answer takes as a success; passing nullptr makes the
// data null.
std::string success(const Json& data) { return Json{{"data", data}, {"id", 1}, {"ok", true}}.dump() + "\n"; }

// Runs the program with its data folder inside a temporary directory. A test first writes a
// discovery file, usually one naming a ScriptedServer, then calls run() and compares exit code,
// output and recorded requests. Without a discovery file the program counts as unreachable.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = {{"XDG_DATA_HOME", data_home_.string()}, {"HOME", (data_home_ / "home").string()}, {"PATH", "/usr/bin:/bin"}};
  }

  // The text is passed on as given, so tests can supply broken JSON as well as valid files.
  void write_discovery(const std::string& text) {
    test_support::write_text(data_home_ / "com.morvelan.tarnwick" / "agent.json", text);
  }
  // The version 1 matches kApiVersion, so the client goes on to connect. It does not read `pid` or
  // `startedAt`.
  void write_discovery_for(const ScriptedServer& server) {
    write_discovery(Json{{"api", 1}, {"appVersion", "1.2.55"}, {"pid", 1}, {"port", server.port()},
                         {"startedAt", 1}, {"token", "secret-token"}}
                        .dump());
  }

  // Uses env_ as it is at the time of the call, so a test that needs other variables assigns env_
  // first.
  ProgramRun run(const std::vector<std::string>& args, Input input = Input::kNothing, const std::string& text = "") {
    return test_support::run_program(TARNWICK_CLI_PATH, args, env_, input, text);
  }

  // Must stay declared before data_home_, which is initialized from its path; members are
  // initialized in declaration order.
  test_support::TempDir scratch_;
  const fs::path data_home_ = scratch_.path();
  std::map<std::string, std::string> env_;
};

// No discovery file is written here, so a command that tried to contact the program would exit
// with 3 instead of the 0 or 2 expected.
TEST_F(Cli, HelpVersionSkillAndUnknownCommandsNeedNoProgram) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string usage(kUsage);
  // The first argument decides: "--help status" prints the help, but "--json status" is an unknown
  // command. Names are case-sensitive, so "Status" and "HELP" are unknown too. With no arguments
  // the usage goes to standard output and nothing to standard error, yet the exit code is 2.
  const std::vector<Case> cases = {
      {{}, 2, usage, ""},
      {{"help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--help", "status"}, 0, usage, ""},
      {{"-V"}, 0, "tarnwick-cli 1.2.50\n", ""},
      {{"version"}, 0, "tarnwick-cli 1.2.50\n", ""},
      {{"--version"}, 0, "tarnwick-cli 1.2.50\n", ""},
      {{"--json", "status"}, 2, usage, "未知命令：--json\n"},
      {{"Status"}, 2, usage, "未知命令：Status\n"},
      {{"HELP"}, 2, usage, "未知命令：HELP\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run(c.args);
    const std::string name = testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
}

TEST_F(Cli, SkillPrintsTheAgentDocument) {
  const ProgramRun r = run({"skill"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("# Tarnwick 笔记\n"));
  EXPECT_TRUE(r.out.ends_with("\n"));
  // Each search starts where the previous heading was found, so the headings have to appear in
  // this order. The line feeds around each one make it match as a whole line.
  std::size_t at = 0;
  for (const char* heading : {"\n## 什么时候用\n", "\n## 先读后写\n", "\n## 空间\n", "\n## 命令\n", "\n## 输出约定\n",
                              "\n## 重试\n", "\n## 边界\n"}) {
    const std::size_t found = r.out.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  EXPECT_NE(r.out.find("`tarnwick search \"<关键词>\" --json`"), std::string::npos);
  EXPECT_NE(r.out.find("**不要直接改数据库文件"), std::string::npos);
}

// A working server and a valid discovery file are in place, so a command that sent something
// despite its bad arguments would show up in the last check.
TEST_F(Cli, UsageErrorsAreFoundBeforeTheProgramIsContacted) {
  ScriptedServer server(success(Json::object()));
  write_discovery_for(server);
  struct Case {
    std::vector<std::string> args;
    Input input;
    std::string stdin_text;
    std::string err;
  };
  // A query or text made of blanks counts as missing. With `--text=` the text is given but empty,
  // while a final `--text` without a value on a terminal is treated like no text at all. An
  // `append` without text reads a pipe, but on a terminal it prints the usage instead of waiting
  // for typing.
  const std::vector<Case> cases = {
      {{"search"}, Input::kNothing, "", "用法：tarnwick search <关键词> [--limit N] [--json]\n"},
      {{"search", "--all", "--json"}, Input::kNothing, "", "用法：tarnwick search <关键词> [--limit N] [--json]\n"},
      {{"search", " ", "\xE3\x80\x80"}, Input::kNothing, "", "用法：tarnwick search <关键词> [--limit N] [--json]\n"},
      {{"read", "--limit", "5"}, Input::kNothing, "", "用法：tarnwick read <noteId> [--json] [--limit N]\n"},
      {{"append", "--text", "hi"}, Input::kNothing, "",
       "用法：tarnwick append <noteId> [--text <内容>] [--role user|assistant]\n"},
      {{"append", "n1", "--text", "  "}, Input::kNothing, "", "内容为空，没有写入任何东西\n"},
      {{"append", "n1", "--text="}, Input::kNothing, "", "内容为空，没有写入任何东西\n"},
      {{"append", "n1"}, Input::kPipe, "", "内容为空，没有写入任何东西\n"},
      {{"append", "n1"}, Input::kPipe, " \n\t\n", "内容为空，没有写入任何东西\n"},
      {{"append", "n1"}, Input::kTerminal, "", "用法：tarnwick append <noteId> --text <内容>（或用管道喂 stdin）\n"},
      {{"append", "n1", "--text"}, Input::kTerminal, "",
       "用法：tarnwick append <noteId> --text <内容>（或用管道喂 stdin）\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run(c.args, c.input, c.stdin_text);
    const std::string name = testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.err) << name;
  }
  EXPECT_TRUE(server.requests().empty());
}

// Input that cannot be decoded exits with 1, an execution failure, not with the 2 of a usage
// error. The empty request list shows that nothing was sent, not even the valid "abc" before the
// bad byte.
TEST_F(Cli, StandardInputThatIsNotUtf8FailsTheAppend) {
  ScriptedServer server(success(Json::object()));
  write_discovery_for(server);
  const ProgramRun r = run({"append", "n1"}, Input::kPipe, "abc\xFF\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("读取 stdin 失败：")) << r.err;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Cli, ProblemsWithTheDiscoveryFileMeanUnreachable) {
  // Run before any discovery file exists; the loop below then overwrites the file with one
  // unusable text after another.
  const ProgramRun missing = run({"status"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.err, kUnreachable);
  EXPECT_EQ(missing.out, "");

  // Covers text that does not parse, a value that is not an object, and a port or token that is
  // missing or of the wrong type. 70000 is above 65535, and 4000.0 is refused although it is
  // whole, because it is read as a floating-point number.
  for (const char* text : {"", "not json", "[1]", R"({"api":1,"token":"t"})", R"({"api":1,"port":70000,"token":"t"})",
                           R"({"api":1,"port":-1,"token":"t"})", R"({"api":1,"port":"4000","token":"t"})",
                           R"({"api":1,"port":4000.0,"token":"t"})", R"({"api":1,"port":4000})",
                           R"({"api":1,"port":4000,"token":7})", "{\"port\":4000,\"token\":\"\xFF\"}"}) {
    write_discovery(text);
    const ProgramRun r = run({"status"});
    EXPECT_EQ(r.exit_code, 3) << text;
    EXPECT_EQ(r.err, kUnreachable) << text;
  }
}

// Nothing has to listen on port 1: the version is compared before the client connects, so the exit
// code is 6 and not the 3 of a failed connection.
TEST_F(Cli, AVersionOtherThanOneInTheDiscoveryFileIsAMismatch) {
  struct Case {
    std::string discovery;
    std::string err;
  };
  // An appVersion of 5 is not a string, so the text leaves out the version in brackets. 4294967296
  // is 2 to the power of 32, whose low 32 bits are 0; it therefore counts as older than version 1
  // and gets the same advice as an api of 0.
  const std::vector<Case> cases = {
      {R"({"api":2,"appVersion":"2.0.0","port":1,"token":"t"})",
       "Tarnwick 已经升级（Tarnwick 2.0.0），但这份 tarnwick-cli 是旧的。\n"
       "请用安装目录里的那个 tarnwick-cli（它和主程序一起更新），不要用别处复制的副本。\n"},
      {R"({"api":7,"appVersion":5,"port":1,"token":"t"})",
       "Tarnwick 已经升级，但这份 tarnwick-cli 是旧的。\n"
       "请用安装目录里的那个 tarnwick-cli（它和主程序一起更新），不要用别处复制的副本。\n"},
      {R"({"api":0,"appVersion":"1.0.0","port":1,"token":"t"})",
       "这份 tarnwick-cli 比 Tarnwick 新（Tarnwick 1.0.0），应用需要升级。\n请升级 Tarnwick 后再试。\n"},
      {R"({"api":4294967296,"port":1,"token":"t"})", "这份 tarnwick-cli 比 Tarnwick 新，应用需要升级。\n请升级 Tarnwick 后再试。\n"},
  };
  for (const auto& c : cases) {
    write_discovery(c.discovery);
    const ProgramRun r = run({"status"});
    EXPECT_EQ(r.exit_code, 6) << c.discovery;
    EXPECT_EQ(r.err, c.err) << c.discovery;
  }
}

TEST_F(Cli, AStaleDiscoveryFileNamesThePortThatRefused) {
  std::uint16_t port;
  {
    // This server exists to obtain a port number. It stops at the end of the block, so the later
    // connection finds no listener and is refused.
    ScriptedServer gone("");
    port = gone.port();
  }
  write_discovery(Json{{"api", 1}, {"port", port}, {"token", "t"}}.dump());
  const ProgramRun r = run({"search", "x"});
  EXPECT_EQ(r.exit_code, 3);
  // Unlike the general unreachable text, this one names the port and the system's reason, since
  // the discovery file itself was usable.
  EXPECT_EQ(r.err, "连不上 Tarnwick 的本地端口（" + std::to_string(port) +
                       "）：Connection refused\nApp 可能已经退出；重新打开后再试。\n");
}

TEST_F(Cli, FindsTheProgramInTheDataFolderTheProgramUsesWhateverAppdataSays) {
  ScriptedServer server(success(Json{{"app", "Tarnwick"}}));
  // APPDATA (Wine, shared dotfiles) names a folder the program never writes.
  const fs::path elsewhere = data_home_ / "appdata";
  fs::create_directories(elsewhere / "com.morvelan.tarnwick");
  // A decoy with a valid form that points to port 1, where this test runs no server. A client that
  // followed APPDATA would not reach the scripted server.
  std::ofstream(elsewhere / "com.morvelan.tarnwick" / "agent.json") << Json{{"api", 1}, {"port", 1}, {"token", "t"}}.dump();

  // The space in the folder name checks that the path is used whole. HOME names a folder that does
  // not exist, so falling back to it would fail.
  const fs::path data_home = data_home_ / "data home";
  env_ = {{"XDG_DATA_HOME", data_home.string()}, {"HOME", "/nonexistent"}, {"APPDATA", elsewhere.string()}};
  fs::create_directories(data_home / "com.morvelan.tarnwick");
  std::ofstream(data_home / "com.morvelan.tarnwick" / "agent.json")
      << Json{{"api", 1}, {"port", server.port()}, {"token", "t"}}.dump();
  EXPECT_EQ(run({"status"}).exit_code, 0);

  // With XDG_DATA_HOME absent, the file has to be found under .local/share in HOME.
  env_ = {{"HOME", (data_home_ / "home").string()}, {"APPDATA", elsewhere.string()}};
  fs::create_directories(data_home_ / "home" / ".local/share/com.morvelan.tarnwick");
  std::ofstream(data_home_ / "home" / ".local/share/com.morvelan.tarnwick/agent.json")
      << Json{{"api", 1}, {"port", server.port()}, {"token", "t"}}.dump();
  EXPECT_EQ(run({"status"}).exit_code, 0);
  // Both runs reached this server, one through each of the two folders.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Cli, SendsOneRequestLineWithTheTokenAndSortedKeys) {
  // The answer's data is null, and both commands still exit with 0.
  ScriptedServer server(success(nullptr));
  write_discovery_for(server);
  EXPECT_EQ(run({"status"}).exit_code, 0);
  EXPECT_EQ(run({"read", "n1"}).exit_code, 0);
  const auto lines = server.requests();
  ASSERT_EQ(lines.size(), 2u);
  // Compared as raw text, not as parsed JSON, so key order, spacing and the closing line feed are
  // all checked.
  EXPECT_EQ(lines[0], R"({"api":1,"args":{},"cmd":"status","id":1,"token":"secret-token"})" "\n");
  EXPECT_EQ(lines[1],
            R"({"api":1,"args":{"format":"text","limit":200,"noteId":"n1","workspace":null},"cmd":"read","id":1,"token":"secret-token"})"
            "\n");
}

TEST_F(Cli, BuildsEachCommandsArguments) {
  struct Case {
    std::vector<std::string> args;
    Json sent;
  };
  // Search words are joined with one space, and blanks inside a word are kept. A limit of "abc",
  // "-3" or no value falls back to 20 for search, while 0 is kept and "+9" is read as 9. `--text`
  // takes exactly one argument, even one that looks like an option, so "world" is dropped and
  // "--json" becomes the text. The role "bot" is passed on unchanged.
  const std::vector<Case> cases = {
      {{"search", "a", "b", "--limit", "5", "--json"}, {{"all", false}, {"limit", 5}, {"query", "a b"}, {"workspace", nullptr}}},
      {{"search", "x", "--limit", "abc"}, {{"all", false}, {"limit", 20}, {"query", "x"}, {"workspace", nullptr}}},
      {{"search", "x", "--limit"}, {{"all", false}, {"limit", 20}, {"query", "x"}, {"workspace", nullptr}}},
      {{"search", "x", "--limit", "-3"}, {{"all", false}, {"limit", 20}, {"query", "x"}, {"workspace", nullptr}}},
      {{"search", " x ", "--limit=0", "--all", "--workspace", "w1"},
       {{"all", true}, {"limit", 0}, {"query", " x "}, {"workspace", "w1"}}},
      {{"read", "abc"}, {{"format", "text"}, {"limit", 200}, {"noteId", "abc"}, {"workspace", nullptr}}},
      {{"read", "abc", "--json", "--limit", "+9", "--workspace=w2"},
       {{"format", "json"}, {"limit", 9}, {"noteId", "abc"}, {"workspace", "w2"}}},
      {{"append", "abc", "--text", "hello", "world"},
       {{"noteId", "abc"}, {"role", "assistant"}, {"text", "hello"}, {"workspace", nullptr}}},
      {{"append", "abc", "--role", "bot", "--text", " 保留空白 "},
       {{"noteId", "abc"}, {"role", "bot"}, {"text", " 保留空白 "}, {"workspace", nullptr}}},
      {{"append", "abc", "--text", "--json"},
       {{"noteId", "abc"}, {"role", "assistant"}, {"text", "--json"}, {"workspace", nullptr}}},
  };
  for (const auto& c : cases) {
    // A new server for each case, because only_args expects exactly one recorded request.
    ScriptedServer server(success(Json::object()));
    write_discovery_for(server);
    const ProgramRun r = run(c.args);
    const std::string name = testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_EQ(server.only_args(), c.sent) << name;
  }
}

TEST_F(Cli, AppendReadsPipedStandardInputAsItStands) {
  // The count of 11 is printed from the answer, not worked out from the input, which is 18
  // characters long with its line feeds.
  ScriptedServer server(success(Json{{"blockId", "b7"}, {"chars", 11}}));
  write_discovery_for(server);
  const ProgramRun r = run({"append", "n1", "--role", "user"}, Input::kPipe, "第一行\n  second line\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已追加 b7（11 字）\n");
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside would split the macro's arguments.
  EXPECT_EQ(server.only_args(),
            (Json{{"noteId", "n1"}, {"role", "user"}, {"text", "第一行\n  second line\n"}, {"workspace", nullptr}}));
}

TEST_F(Cli, PrintsEachAnswerForPeople) {
  struct Case {
    std::vector<std::string> args;
    Json data;
    std::string out;
  };
  // Values that are missing or of the wrong type fall back instead of failing: "yes" is not a
  // boolean, so it prints as not logged in, and a count of -4 prints as 0. Null data also changes
  // the workspace line to say the program may still be starting. Line feeds in a hit become spaces
  // so that it stays on one line, and a missing blockId leaves its column empty with the tab kept.
  const std::vector<Case> cases = {
      {{"status"},
       {{"app", "Tarnwick"},
        {"version", "1.2.55"},
        {"platform", "desktop"},
        {"authenticated", true},
        {"workspace", {{"name", "团队"}, {"kind", "shared"}}},
        {"workspaces", {1, 2, 3}}},
       "应用：Tarnwick\n版本：1.2.55\n平台：desktop\n登录：已登录\n当前空间：团队（共享）\n空间数：3\n"},
      {{"status"},
       {{"authenticated", "yes"}, {"workspace", {{"name", 5}}}, {"workspaces", "many"}},
       "应用：tarnwick\n版本：-\n平台：-\n登录：未登录（仅本地）\n当前空间：-（个人）\n空间数：0\n"},
      {{"status"}, nullptr, "应用：tarnwick\n版本：-\n平台：-\n登录：未登录（仅本地）\n当前空间：-（应用可能还在启动）\n空间数：0\n"},
      {{"search", "x"},
       {{"hits",
         {{{"blockId", "b1"}, {"noteId", "n1"}, {"text", "第一行\n第二行\n"}},
          {{"noteId", "n2"}, {"text", 3}},
          {{"blockId", "b3"}, {"noteId", "n3"}, {"text", "plain"}}}}},
       "b1\tn1\t第一行 第二行 \n\tn2\t\nb3\tn3\tplain\n"},
      {{"search", "x"}, {{"hits", Json::array()}}, "没有命中\n"},
      {{"search", "x"}, {{"hits", "none"}}, "没有命中\n"},
      {{"read", "n1"}, {{"text", "# 标题\n- 第一条 ^b1"}}, "# 标题\n- 第一条 ^b1\n"},
      {{"read", "n1"}, {{"blocks", Json::array()}}, "\n"},
      {{"append", "n1", "--text", "x"}, {{"blockId", "b9"}, {"chars", 1}}, "已追加 b9（1 字）\n"},
      {{"append", "n1", "--text", "x"}, {{"chars", -4}}, "已追加 （0 字）\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(success(c.data));
    write_discovery_for(server);
    const ProgramRun r = run(c.args);
    // The data is part of the name because several cases run the same arguments.
    const std::string name = testing::PrintToString(c.args) + " " + c.data.dump();
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

TEST_F(Cli, JsonOutputIsTheDataPrettyPrintedWithSortedKeys) {
  // The keys arrive as z, a, m, and inside the array as b, a; the output has to sort them at both
  // levels while leaving the array elements in their order.
  ScriptedServer server(R"({"ok":true,"id":1,"data":{"z":[1,{"b":null,"a":"笔记"}],"a":{},"m":[]}})" "\n");
  write_discovery_for(server);
  // `status` is given the same extra "n1" that `read` needs as its note id, and has to ignore it.
  for (const char* command : {"status", "read"}) {
    const ProgramRun r = run({command, "n1", "--json"});
    EXPECT_EQ(r.exit_code, 0) << command;
    EXPECT_EQ(r.out,
              "{\n"
              "  \"a\": {},\n"
              "  \"m\": [],\n"
              "  \"z\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": \"笔记\",\n"
              "      \"b\": null\n"
              "    }\n"
              "  ]\n"
              "}\n")
        << command;
  }
  // An answer without "data" is still a success and prints as null. Writing the discovery file
  // again points the next run at this second server.
  ScriptedServer no_data(R"({"ok":true,"id":1})" "\n");
  write_discovery_for(no_data);
  EXPECT_EQ(run({"status", "--json"}).out, "null\n");
}

TEST_F(Cli, ErrorAnswersAreExplainedAndMappedToExitCodes) {
  struct Case {
    std::string reply;
    int exit_code;
    std::string err;
  };
  // Exit codes 5 and 6 belong to one error code apiece; the other codes here give 1. Without a
  // usable `error` object both message and code fall back, but a code of 5 loses just the code and
  // keeps the message. An "ok" of 1 is not a boolean, so that answer fails even though it has
  // data.
  const std::vector<Case> cases = {
      {R"({"error":{"code":"TOKEN_INVALID","message":"token 无效，请重新读取发现文件"},"id":1,"ok":false})", 5,
       "token 无效，请重新读取发现文件（TOKEN_INVALID）\n"},
      {R"({"error":{"code":"API_MISMATCH","message":"版本不一致"},"id":1,"ok":false})", 6, "版本不一致（API_MISMATCH）\n"},
      {R"({"error":{"code":"TIMEOUT","message":"超时"},"id":1,"ok":false})", 1, "超时（TIMEOUT）\n"},
      {R"({"error":{"code":"WORKSPACE_MISMATCH","message":"笔记在别的空间"},"id":1,"ok":false})", 1,
       "笔记在别的空间（WORKSPACE_MISMATCH）\n"},
      {R"({"id":1,"ok":false})", 1, "未知错误（UNKNOWN）\n"},
      {R"({"error":"text","id":1,"ok":false})", 1, "未知错误（UNKNOWN）\n"},
      {R"({"error":{"code":5,"message":"只有消息"},"ok":false})", 1, "只有消息（UNKNOWN）\n"},
      {R"({"data":5,"id":1,"ok":1})", 1, "未知错误（UNKNOWN）\n"},
      {R"([true])", 1, "未知错误（UNKNOWN）\n"},
      {R"({"error":{"code":"BUSY","message":"本地 Agent 连接过多，请稍后再试"},"id":null,"ok":false})", 1,
       "本地 Agent 连接过多，请稍后再试（BUSY）\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.reply + "\n");
    write_discovery_for(server);
    const ProgramRun r = run({"status"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.reply;
    EXPECT_EQ(r.err, c.err) << c.reply;
    EXPECT_EQ(r.out, "") << c.reply;
  }
}

TEST_F(Cli, AnAnswerThatIsNotJsonFails) {
  // The object and 600 arrays make 601 levels, above the 512 the client accepts.
  const std::string too_deep = R"({"data":)" + std::string(600, '[') + std::string(600, ']') + R"(,"ok":true})" "\n";
  // For the empty reply the server closes without sending anything, and "{\"ok\":tr" ends without
  // a line feed. In both cases the client takes the end of the stream as the end of the line and
  // reports a JSON fault, not a read error.
  for (const std::string& reply : {std::string(""), std::string("not json\n"), std::string("{\"ok\":tr"),
                                  std::string(R"({"data":1e400,"id":1,"ok":true})" "\n"), too_deep}) {
    ScriptedServer server(reply);
    write_discovery_for(server);
    const ProgramRun r = run({"status"});
    EXPECT_EQ(r.exit_code, 1) << reply;
    EXPECT_TRUE(r.err.starts_with("响应不是合法 JSON：")) << r.err;
    // The prefix alone would mean that the parser's description had been lost on the way.
    EXPECT_NE(r.err, "响应不是合法 JSON：\n");
  }
}

}  // namespace
}  // namespace tarnwick::cli
