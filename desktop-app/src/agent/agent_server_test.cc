// The channel as clients and the page see it: real TCP clients on 127.0.0.1,
// a recording stand-in for the page that answers through agent_reply.
#include <gtest/gtest.h>
#include <sodium.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_commands.h"
#include "agent_protocol/loopback_socket.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace tarnwick {
namespace {

// The program starts libsodium once when it builds the app; these tests
// have none.
[[maybe_unused]] const bool kSodiumReady = sodium_init() >= 0;

using shell::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::read_text;

// The page: records every agent:request payload as it arrives.
struct PageStandIn {
  // Guards `payloads`, which the host's callback fills while the test thread takes from it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> payloads;
  // When set, `receive` throws before storing anything, so the server sees a failed delivery and
  // `next` finds no payload.
  bool refuse = false;  // the event cannot be delivered

  void receive(std::string_view event, std::string payload) {
    if (event != "agent:request") return;
    std::lock_guard lock(mutex);
    if (refuse) throw std::runtime_error("no web view");
    payloads.push_back(std::move(payload));
    arrived.notify_all();
  }

  // The next payload's text, or "" when none comes within `timeout`.
  std::string next(std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    // The condition is tested under the lock before waiting, so a payload that came before the
    // call is returned at once and a spurious wake-up does not end the wait.
    if (!arrived.wait_for(lock, timeout, [&] { return !payloads.empty(); })) return "";
    std::string payload = std::move(payloads.front());
    payloads.pop_front();
    return payload;
  }
};

struct Exchange {
  std::string received;  // everything the server wrote before closing
  bool closed = false;   // the server closed (rather than our read timing out)
};

// Returns a connected socket that the caller must close, or -1 with errno telling why.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = agent_protocol::loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // `close` may change errno, and callers compare it with ECONNREFUSED.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Sends `bytes` (then, when `end_sending`, half-closes) and reads until the
// server closes or `patience` runs out.
Exchange talk(std::uint16_t port, std::string bytes, bool end_sending = false,
              std::chrono::seconds patience = 30s) {
  Exchange result;
  const int fd = connect_to(port);
  if (fd < 0) throw std::runtime_error("connect failed");
  // The timeout applies to each recv separately, not to the exchange as a whole.
  timeval tv{static_cast<time_t>(patience.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE and
    // end the test program. A send may also take only part of the bytes, hence the loop.
    const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    // A failed send is not an error here: the server may stop reading and close early, and its
    // reply is still worth reading.
    if (sent <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  // Ends the sending direction only, so the server sees the end of the stream while its reply can
  // still come back.
  if (end_sending) ::shutdown(fd, SHUT_WR);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      result.received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // A socket closed with unread bytes in it can answer with a reset instead of an orderly end,
    // for example when a request is cut at the size limit, so both count as closed. A read that
    // times out gives another errno and leaves `closed` false.
    result.closed = got == 0 || errno == ECONNRESET;
    break;
  }
  ::close(fd);
  return result;
}

// Each test has its own folder, page and channel state. A usual test switches the channel on,
// sends a request in the background, takes the relayed event from `page_`, answers it with `reply`
// and then reads the client's future.
class AgentChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = root_.path() / "data dir" / "com.morvelan.tarnwick";
    // The limits are handed over here, so a test that changes `limits_` must build a new
    // AgentState before switching on.
    state_ = std::make_unique<AgentState>(limits_);
  }
  // The channel stops before its folder goes.
  void TearDown() override { state_.reset(); }

  AgentHost host() const {
    // The callback holds its own shared_ptr to the page, because connection threads are detached
    // and may still hold the callback after the fixture has gone.
    return {data_dir_, "1.2.55", "/opt/tarnwick/tarnwick_desktop",
            [page = page_](std::string_view event, std::string payload) { page->receive(event, std::move(payload)); }};
  }

  Json switch_on() {
    auto status = agent_set_enabled(host(), *state_, true);
    if (!status) throw std::runtime_error(status.error().message);
    // Parsing the dump again gives a Json with sorted keys, so comparisons of these results do not
    // depend on the order in which the status was written. Tests that care about the order compare
    // the dump itself.
    return Json::parse(status->dump());
  }
  Json switch_off() { return Json::parse(agent_set_enabled(host(), *state_, false)->dump()); }
  Json status() { return Json::parse(agent_status(*state_)->dump()); }

  fs::path discovery_path() const { return data_dir_ / "agent.json"; }
  // Reads the file afresh on every call, so `port` and `token` give the current values but need
  // the file to exist. A test that wants the old ones must take them before switching off.
  Json discovery() const { return Json::parse(read_text(discovery_path())); }
  std::uint16_t port() const { return discovery()["port"].get<std::uint16_t>(); }
  std::string token() const { return discovery()["token"].get<std::string>(); }

  // A well-formed request line with the current token.
  std::string request_line(Json fields) const {
    fields["token"] = token();
    return fields.dump() + "\n";
  }

  // Starts a client in the background; its exchange is the future's value.
  std::future<Exchange> send_async(std::string bytes) {
    // The port is read on the calling thread before the client starts, so a later switch-off
    // cannot change where it connects. The future must be kept: one made by std::async waits in
    // its destructor until the exchange is over.
    return std::async(std::launch::async, [port = port(), bytes = std::move(bytes)] { return talk(port, bytes); });
  }

  void reply(std::uint64_t id, bool ok, std::optional<Json> data, std::optional<Json> error = std::nullopt) {
    // agent_reply answers null whether or not a client was waiting for `id`, so this helper also
    // serves late, repeated and unknown answers. Delivery can only be seen in what the client
    // receives.
    auto answer = agent_reply(*state_, id, ok, std::move(data), std::move(error));
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->is_null());
  }

  AgentLimits limits_;
  test_support::TempDir root_;
  fs::path data_dir_;
  std::shared_ptr<PageStandIn> page_ = std::make_shared<PageStandIn>();
  std::unique_ptr<AgentState> state_;
};

TEST_F(AgentChannel, SwitchOnWritesTheDiscoveryFileForItsOwnerOnly) {
  fs::create_directories(data_dir_);
  // The old file starts out readable by everyone. Merely overwriting its contents would keep those
  // permissions, so the mode check at the end proves that they were tightened.
  std::ofstream(discovery_path()) << "left by an earlier run, readable by all";
  fs::permissions(discovery_path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);

  const Json on = switch_on();
  const std::string text = read_text(discovery_path());
  // The pattern must match the whole text, which fixes the key order, the absence of white space
  // and the token's form of 32 lowercase hexadecimal digits.
  const std::regex shape(
      R"re(\{"api":1,"appVersion":"1\.2\.55","pid":(\d+),"port":(\d+),"startedAt":(\d+),"token":"([0-9a-f]{32})"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
  EXPECT_EQ(std::stoul(m[1]), static_cast<unsigned long>(::getpid()));
  EXPECT_EQ(std::stoul(m[2]), on["port"].get<unsigned long>());
  EXPECT_EQ(std::stoull(m[3]), on["startedAt"].get<unsigned long long>());
  EXPECT_EQ(on, (Json{{"running", true}, {"port", on["port"]}, {"startedAt", on["startedAt"]}}));
  EXPECT_EQ(agent_status(*state_)->dump(), agent_set_enabled(host(), *state_, true)->dump());
  // These are the first 11 characters of the status. Sorted keys would put "port" first, so this
  // shows that the status keeps its own order.
  EXPECT_EQ(agent_status(*state_)->dump().substr(0, 11), R"({"running":)");

  struct stat info {};
  ASSERT_EQ(::stat(discovery_path().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AgentChannel, SwitchingOnTwiceKeepsTheServerAndSwitchingOffTwiceStaysOff) {
  const Json first = switch_on();
  const std::string file = read_text(discovery_path());
  // An equal port and start time mean that the server was not restarted, and the unchanged file
  // means that clients holding the token can go on using it.
  EXPECT_EQ(switch_on(), first);
  EXPECT_EQ(read_text(discovery_path()), file);

  const Json off = {{"running", false}, {"port", nullptr}, {"startedAt", nullptr}};
  EXPECT_EQ(agent_set_enabled(host(), *state_, false)->dump(), R"({"running":false,"port":null,"startedAt":null})");
  EXPECT_EQ(switch_off(), off);
  EXPECT_EQ(status(), off);
  EXPECT_FALSE(fs::exists(discovery_path()));
}

struct BadRequest {
  const char* name;
  std::string line;  // "{T}" stands for the current token
  std::string reply;
};

TEST_F(AgentChannel, RefusedRequestsGetTheirErrorAndReachNoPage) {
  switch_on();
  // Only the error part is shared; each case adds its own id, since an id that could be read is
  // echoed even when the request is refused.
  const std::string token_invalid = R"("error":{"code":"TOKEN_INVALID","message":"token 无效，请重新读取发现文件"})";
  const std::string no_cmd = R"("error":{"code":"BAD_REQUEST","message":"缺少 cmd"})";
  const auto mismatch = [](const char* api) {
    return std::string(R"("error":{"code":"API_MISMATCH","message":"命令行与应用的协议版本不一致（命令行 )") + api +
           "，应用 1）。请用安装目录里的 tarnwick-cli。\"}";
  };
  // Lines with two faults pin the order of the checks: a wrong token wins over api 2, and a
  // missing cmd does too. In the last case 4294967298 is 2^32 + 2, so its low 32 bits give version
  // 2. An object used as an id comes back with its keys sorted.
  const BadRequest cases[] = {
      {"array", "[1,2]\n", "{" + token_invalid + R"(,"id":null,"ok":false})"},
      {"text", "\"hello\"\n", "{" + token_invalid + R"(,"id":null,"ok":false})"},
      {"no token", R"({"id":7,"cmd":"status"})", "{" + token_invalid + R"(,"id":7,"ok":false})"},
      {"token not text", R"({"id":7,"cmd":"status","token":12})", "{" + token_invalid + R"(,"id":7,"ok":false})"},
      {"other token", R"({"id":"t","cmd":"status","token":"0123456789abcdef0123456789abcdef"})",
       "{" + token_invalid + R"(,"id":"t","ok":false})"},
      {"token before version", R"({"api":2,"cmd":"status","token":"nope"})",
       "{" + token_invalid + R"(,"id":null,"ok":false})"},
      {"no cmd", R"({"id":{"b":1,"a":[true]},"token":"{T}"})",
       "{" + no_cmd + R"(,"id":{"a":[true],"b":1},"ok":false})"},
      {"cmd not text", R"({"cmd":5,"token":"{T}"})", "{" + no_cmd + R"(,"id":null,"ok":false})"},
      {"cmd before version", R"({"api":2,"cmd":null,"token":"{T}"})", "{" + no_cmd + R"(,"id":null,"ok":false})"},
      {"api 2", R"({"api":2,"cmd":"status","id":1,"token":"{T}"})", "{" + mismatch("2") + R"(,"id":1,"ok":false})"},
      {"api 0", R"({"api":0,"cmd":"status","token":"{T}"})", "{" + mismatch("0") + R"(,"id":null,"ok":false})"},
      {"api low bits 2", R"({"api":4294967298,"cmd":"status","token":"{T}"})",
       "{" + mismatch("2") + R"(,"id":null,"ok":false})"},
  };
  for (const auto& c : cases) {
    // The token is made only at switch-on, so it is filled in here. It holds hexadecimal digits
    // and no "$", which the replacement text would treat specially.
    std::string line = std::regex_replace(c.line, std::regex(R"(\{T\})"), token());
    if (!line.ends_with('\n')) line += '\n';
    const Exchange exchange = talk(port(), line);
    EXPECT_TRUE(exchange.closed) << c.name;
    EXPECT_EQ(exchange.received, c.reply + "\n") << c.name;
  }
  // Every client has had its reply by now, so a short wait is enough to notice a payload that was
  // relayed by mistake.
  EXPECT_EQ(page_->next(100ms), "");
}

TEST_F(AgentChannel, LinesThatAreNotJsonGetBadRequestWithTheReadersDescription) {
  switch_on();
  // The text after the colon is the JSON reader's own, so any wording is accepted as long as there
  // is some.
  const std::regex bad_json(R"(\{"error":\{"code":"BAD_REQUEST","message":"请求不是合法 JSON: .+"\},"id":null,"ok":false\}\n)");
  EXPECT_TRUE(std::regex_match(talk(port(), "not json\n").received, bad_json));
  EXPECT_TRUE(std::regex_match(talk(port(), R"({"cmd":"status",)" "\n").received, bad_json));
  // A client that closes at once sends the empty line.
  EXPECT_TRUE(std::regex_match(talk(port(), "", /*end_sending=*/true).received, bad_json));
  // A line without its line feed is read up to the end of the stream.
  const Exchange unterminated = talk(port(), R"({"cmd":"status"})", /*end_sending=*/true);
  // TOKEN_INVALID rather than BAD_REQUEST shows that the line was parsed in full and failed only
  // at the next check.
  EXPECT_NE(unterminated.received.find("TOKEN_INVALID"), std::string::npos) << unterminated.received;
}

TEST_F(AgentChannel, AcceptedRequestsAreNumberedInOrderAndRelayed) {
  switch_on();
  struct Accepted {
    const char* name;
    Json fields;
    std::string args;  // as relayed
  };
  // The values 1.0, -1 and "1" for api are all accepted, as is 4294967297, which is 2^32 + 1 and
  // has 1 in its low 32 bits. Missing args are relayed as {}, an explicit null as null, and an
  // empty cmd is passed on to the page.
  const Accepted cases[] = {
      {"sorted args", {{"api", 1}, {"cmd", "search"}, {"args", {{"query", "x"}, {"all", false}}}},
       R"({"all":false,"query":"x"})"},
      {"api 1.0", {{"api", 1.0}, {"cmd", "status"}}, "{}"},
      {"api -1", {{"api", -1}, {"cmd", "status"}, {"args", nullptr}}, "null"},
      {"api as text", {{"api", "1"}, {"cmd", "status"}, {"args", {1, 2}}}, "[1,2]"},
      {"api low bits 1", {{"api", 4294967297ull}, {"cmd", ""}}, "{}"},
  };
  std::uint64_t expected_number = 1;
  for (const auto& c : cases) {
    // The client runs in the background because it blocks until this thread has answered as the
    // page.
    auto pending = send_async(request_line(c.fields));
    const std::string cmd = c.fields["cmd"].get<std::string>();
    EXPECT_EQ(page_->next(), R"({"args":)" + c.args + R"(,"cmd":")" + cmd + R"(","id":)" +
                                 std::to_string(expected_number) + "}")
        << c.name;
    reply(expected_number, true, Json{{"n", expected_number}});
    EXPECT_EQ(pending.get().received, R"({"data":{"n":)" + std::to_string(expected_number) + R"(},"id":null,"ok":true})" "\n")
        << c.name;
    ++expected_number;
    // A refused request in between takes no number.
    EXPECT_NE(talk(port(), R"({"cmd":"status","token":"wrong"})" "\n").received.find("TOKEN_INVALID"),
              std::string::npos);
  }
}

TEST_F(AgentChannel, ThePagesAnswerReachesTheWaitingClientWithItsId) {
  switch_on();
  struct Answer {
    const char* name;
    Json client_id;
    bool ok;
    std::optional<Json> data;
    std::optional<Json> error;
    std::string reply;
  };
  // A missing data value becomes null. An error is passed on as the page gave it, even when it is
  // plain text, and only a missing or null one is replaced by UNKNOWN. With ok false, any data is
  // ignored.
  const Answer cases[] = {
      {"data", "tag", true, Json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}, std::nullopt,
       R"({"data":{"a":{"b":3,"y":2},"z":1},"id":"tag","ok":true})"},
      {"no data", 9, true, std::nullopt, std::nullopt, R"({"data":null,"id":9,"ok":true})"},
      {"page error", {{"k", 1}}, false, std::nullopt, Json{{"message", "没有这篇笔记"}, {"code", "NOT_FOUND"}, {"x", 1}},
       R"({"error":{"code":"NOT_FOUND","message":"没有这篇笔记","x":1},"id":{"k":1},"ok":false})"},
      {"odd page error", 1.5, false, Json{}, Json("just text"), R"({"error":"just text","id":1.5,"ok":false})"},
      {"no error", nullptr, false, Json{{"ignored", true}}, std::nullopt,
       R"({"error":{"code":"UNKNOWN","message":"界面返回了失败但没有给出原因"},"id":null,"ok":false})"},
      {"null error", false, false, std::nullopt, Json(nullptr),
       R"({"error":{"code":"UNKNOWN","message":"界面返回了失败但没有给出原因"},"id":false,"ok":false})"},
  };
  for (const auto& c : cases) {
    auto pending = send_async(request_line({{"cmd", "read"}, {"id", c.client_id}}));
    const Json event = Json::parse(page_->next());
    const auto number = event["id"].get<std::uint64_t>();
    reply(number, c.ok, c.data, c.error);
    // The first answer has already settled the request, so this one must neither fail nor change
    // what the client reads.
    reply(number, true, Json("second answer"));  // delivers nothing
    EXPECT_EQ(pending.get().received, c.reply + "\n") << c.name;
  }
  reply(999, true, Json(1));  // never parked
}

TEST_F(AgentChannel, AnswersToUnknownOrEarlierRequestsReachNobody) {
  switch_on();
  auto first = send_async(request_line({{"cmd", "status"}, {"id", "first"}}));
  ASSERT_EQ(Json::parse(page_->next())["id"], 1);
  switch_off();
  // Waiting for this reply ensures that the first request is finished before an answer to it
  // arrives.
  EXPECT_NE(first.get().received.find("ACCESS_DISABLED"), std::string::npos);
  reply(1, true, Json("while off"));

  switch_on();
  auto second = send_async(request_line({{"cmd", "status"}, {"id", "second"}}));
  ASSERT_EQ(Json::parse(page_->next())["id"], 2);  // numbers run on across switch-offs
  // Because numbers are not reused after a switch-off, a late answer to request 1 cannot be taken
  // for the answer to request 2.
  reply(1, true, Json("late answer for the first"));
  reply(2, true, Json("for the second"));
  EXPECT_EQ(second.get().received, R"({"data":"for the second","id":"second","ok":true})" "\n");
}

// Fixes the default limits, so changing one has to be deliberate. The 20 seconds are also written
// out in kTimeoutMessage, and the two must be changed together.
TEST(AgentLimitsOfTheProduct, AreTheDefaults) {
  const AgentLimits product;
  EXPECT_EQ(product.read_timeout, 10s);
  EXPECT_EQ(product.ui_timeout, 20s);
  EXPECT_EQ(product.max_request_bytes, 1024u * 1024u);
  EXPECT_EQ(product.max_connections, 64u);
}

TEST_F(AgentChannel, APageThatNeverAnswersGivesTimeoutAtTheLimit) {
  limits_.ui_timeout = 400ms;
  state_ = std::make_unique<AgentState>(limits_);
  switch_on();
  // Taken before the client starts, so the measured time covers the whole wait and cannot come out
  // shorter than the limit.
  const auto started = std::chrono::steady_clock::now();
  auto pending = send_async(request_line({{"cmd", "status"}, {"id", 3}}));
  ASSERT_EQ(Json::parse(page_->next())["id"], 1);
  const Exchange exchange = pending.get();
  const auto waited = std::chrono::steady_clock::now() - started;
  // The text names the product's limit, whatever this test set.
  EXPECT_EQ(exchange.received,
            R"({"error":{"code":"TIMEOUT","message":"界面没有在 20 秒内返回结果（可能正在启动或卡住）"},"id":3,"ok":false})" "\n");
  EXPECT_GE(waited, 400ms);
  // The bound is generous for slow machines but far below the default 20 seconds, so it shows that
  // the shortened limit was the one applied.
  EXPECT_LT(waited, 5s);
  reply(1, true, Json("too late"));
}

TEST_F(AgentChannel, AnEventThatCannotBeDeliveredGivesBridgeError) {
  switch_on();
  page_->refuse = true;
  // No background client is needed: the server writes this reply itself, without waiting for the
  // page.
  EXPECT_EQ(talk(port(), request_line({{"cmd", "status"}, {"id", 1}})).received,
            R"({"error":{"code":"BRIDGE_ERROR","message":"无法把请求转交给界面"},"id":1,"ok":false})" "\n");
  page_->refuse = false;
  // The failed relay must leave nothing waiting under number 1, and answering it must still
  // succeed.
  reply(1, true, Json("nobody waits"));
  auto pending = send_async(request_line({{"cmd", "status"}}));
  EXPECT_EQ(Json::parse(page_->next())["id"], 2);  // the failed relay had taken number 1
  reply(2, true, std::nullopt);
  EXPECT_EQ(pending.get().received, R"({"data":null,"id":null,"ok":true})" "\n");
}

TEST_F(AgentChannel, SwitchingOffAnswersEveryWaitingRequestAndClosesTheDoor) {
  const std::uint16_t old_port = switch_on()["port"].get<std::uint16_t>();
  std::vector<std::future<Exchange>> waiting;
  for (const char* id : {"a", "b", "c"}) {
    waiting.push_back(send_async(request_line({{"cmd", "status"}, {"id", id}})));
    // Seeing each payload proves that the request is already waiting for the page before the
    // channel is switched off.
    ASSERT_NE(page_->next(), "");
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(switch_off(), (Json{{"running", false}, {"port", nullptr}, {"startedAt", nullptr}}));
  const char* ids[] = {"a", "b", "c"};
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_EQ(waiting[i].get().received, std::string(R"({"error":{"code":"ACCESS_DISABLED","message":"本地 Agent 访问已被关闭"},"id":")") +
                                             ids[i] + R"(","ok":false})" "\n");
  }
  // Well under the 20-second page timeout, so the replies came from the switch-off and not from
  // requests running out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(fs::exists(discovery_path()));
  // The listener must be closed by the time the switch-off returns, so the system itself refuses
  // the connection.
  EXPECT_EQ(connect_to(old_port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(AgentChannel, EachSwitchOnBringsANewTokenAndPort) {
  const Json first = switch_on();
  // Must be read before switching off, which removes the discovery file.
  const std::string old_token = token();
  switch_off();
  const Json second = switch_on();
  EXPECT_NE(token(), old_token);
  EXPECT_NE(second["port"], first["port"]);
  // Not strictly greater, because both periods may start within the same clock tick.
  EXPECT_GE(second["startedAt"].get<std::uint64_t>(), first["startedAt"].get<std::uint64_t>());
  // Sent to the new port with the old token, to show that a token ends with the period it was made
  // for.
  const std::string old_token_line = Json{{"cmd", "status"}, {"id", 1}, {"token", old_token}}.dump() + "\n";
  EXPECT_NE(talk(port(), old_token_line).received.find("TOKEN_INVALID"), std::string::npos);
}

TEST_F(AgentChannel, RequestsBeyondOneMebibyteAreCutThere) {
  switch_on();
  const std::size_t limit = 1024 * 1024;
  const std::string head = R"({"cmd":"status","token":")" + token() + R"(","pad":")";
  // Cut between ASCII characters: what was read is answered as broken JSON.
  const Exchange cut = talk(port(), head + std::string(limit, 'x') + "\"}\n");
  EXPECT_TRUE(cut.closed);
  EXPECT_NE(cut.received.find(R"({"error":{"code":"BAD_REQUEST","message":"请求不是合法 JSON: )"), std::string::npos)
      << cut.received.substr(0, 200);
  // Cut inside a three-byte character: not UTF-8, so no answer at all.
  std::string padded = head + std::string(limit - head.size() - 1, 'x') + "笔\"}\n";
  const Exchange broken = talk(port(), padded);
  EXPECT_TRUE(broken.closed);
  EXPECT_EQ(broken.received, "");
  // A line that ends inside the limit is read whole.
  auto pending = send_async(head + std::string(limit - head.size() - 3, 'x') + "\"}\n");
  // That line is exactly `limit` bytes long: the padding leaves three bytes for the quote, the
  // brace and the line feed. Reaching the page shows that the limit itself is still allowed.
  EXPECT_EQ(Json::parse(page_->next())["cmd"], "status");
  reply(1, true, Json(1));
  EXPECT_EQ(pending.get().received, R"({"data":1,"id":null,"ok":true})" "\n");
}

TEST_F(AgentChannel, BytesThatAreNotUtf8CloseTheConnectionUnanswered) {
  switch_on();
  const Exchange exchange = talk(port(), "{\"cmd\":\"\xFF\"}\n");
  // Checked along with the empty text, because a read that merely timed out would also have
  // received nothing.
  EXPECT_TRUE(exchange.closed);
  EXPECT_EQ(exchange.received, "");
}

TEST_F(AgentChannel, ASilentClientIsDroppedAtTheReadLimit) {
  limits_.read_timeout = 400ms;
  state_ = std::make_unique<AgentState>(limits_);
  switch_on();
  const auto started = std::chrono::steady_clock::now();
  // Sends nothing and does not half-close, so the server sees neither bytes nor an end of stream
  // and only its read limit can end the connection.
  const Exchange exchange = talk(port(), "");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(exchange.closed);
  EXPECT_EQ(exchange.received, "");
  EXPECT_GE(waited, 350ms);
  // Stays below the default read limit of 10 seconds, so the drop must come from the 400 ms set
  // above.
  EXPECT_LT(waited, 5s);
}

TEST_F(AgentChannel, WhenEverySlotWaitsForThePageANewClientIsToldBusy) {
  limits_.max_connections = 2;
  state_ = std::make_unique<AgentState>(limits_);
  switch_on();
  auto first = send_async(request_line({{"cmd", "status"}, {"id", 1}}));
  // Waiting for the event makes sure that this client holds a slot before the next one connects.
  ASSERT_EQ(Json::parse(page_->next())["id"], 1);
  auto second = send_async(request_line({{"cmd", "status"}, {"id", 2}}));
  ASSERT_EQ(Json::parse(page_->next())["id"], 2);

  // The reply has a null id although the request says 3: a connection turned away is answered
  // without its request being read.
  const Exchange over = talk(port(), request_line({{"cmd", "status"}, {"id", 3}}));
  EXPECT_TRUE(over.closed);
  EXPECT_EQ(over.received,
            R"({"error":{"code":"BUSY","message":"本地 Agent 连接过多，请稍后再试"},"id":null,"ok":false})" "\n");

  reply(1, true, Json("one"));
  reply(2, true, Json("two"));
  EXPECT_EQ(first.get().received, R"({"data":"one","id":1,"ok":true})" "\n");
  EXPECT_EQ(second.get().received, R"({"data":"two","id":2,"ok":true})" "\n");

  // The slots come back once those threads end.
  std::string event;
  std::future<Exchange> later;
  // A client can read its reply a moment before the connection's thread gives the slot back, so
  // early attempts may still be told BUSY. Those bring no event and are tried again.
  for (int attempt = 0; attempt < 50 && event.empty(); ++attempt) {
    later = send_async(request_line({{"cmd", "status"}, {"id", 4}}));
    event = page_->next(1s);
    // Finishes the refused exchange before `later` is given a new one.
    if (event.empty()) later.get();
  }
  ASSERT_NE(event, "");
  // The number is taken from the event, so the test does not rest on how many attempts it took.
  reply(Json::parse(event)["id"].get<std::uint64_t>(), true, Json("four"));
  EXPECT_EQ(later.get().received, R"({"data":"four","id":4,"ok":true})" "\n");
}

TEST_F(AgentChannel, IdlePeersCannotLockAWellBehavedClientOut) {
  limits_.max_connections = 8;
  limits_.read_timeout = 60s;  // so that only making room frees a slot here
  state_ = std::make_unique<AgentState>(limits_);
  switch_on();
  std::vector<int> idle;
  // Far more peers than the 8 slots, so the channel has to drop older ones to admit newer ones.
  for (int i = 0; i < 70; ++i) {
    const int fd = connect_to(port());
    ASSERT_GE(fd, 0);
    // Every second peer sends the start of a line without finishing it, so having sent something
    // must not protect a slot.
    if (i % 2 == 1) (void)!::send(fd, "{\"cmd\"", 7, MSG_NOSIGNAL);  // slow rather than silent
    idle.push_back(fd);
  }

  const auto started = std::chrono::steady_clock::now();
  auto client = send_async(request_line({{"cmd", "status"}, {"id", "well-behaved"}}));
  const std::string event = page_->next(5s);
  ASSERT_NE(event, "");
  // Far below the 60-second read limit, so the client got in because room was made and not because
  // an idle peer ran out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  reply(Json::parse(event)["id"].get<std::uint64_t>(), true, Json("served"));
  EXPECT_EQ(client.get().received, R"({"data":"served","id":"well-behaved","ok":true})" "\n");

  // The oldest idle peer lost its slot: closed without a word.
  timeval patience{5, 0};
  ::setsockopt(idle.front(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  char byte;
  // A result of 0 is an orderly end of stream with no bytes before it. This peer has index 0 and
  // sent nothing.
  EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0);
  for (const int fd : idle) ::close(fd);
}

TEST_F(AgentChannel, APeerTricklingBytesIsDroppedAtTheLineDeadline) {
  limits_.read_timeout = 500ms;
  state_ = std::make_unique<AgentState>(limits_);
  switch_on();
  const int fd = connect_to(port());
  ASSERT_GE(fd, 0);
  const auto started = std::chrono::steady_clock::now();
  bool closed = false;
  // A byte every 100 ms would keep resetting a timeout counted from the last read, so this loop
  // ends early only if the deadline covers the whole line. The 5 seconds stop the test from
  // hanging if it does not.
  while (!closed && std::chrono::steady_clock::now() - started < 5s) {
    (void)!::send(fd, " ", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(100ms);
    char byte;
    // Without blocking, recv gives -1 while the connection is open and silent, and 0 once the
    // server has closed it.
    closed = ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  ::close(fd);
}

TEST_F(AgentChannel, HostileLinesAreRefusedAndTheChannelStillAnswers) {
  switch_on();
  // Nesting of 100,000 levels is far past the bound of 64. The rest of the line is well formed and
  // has the right token, so the depth alone is what refuses it.
  const std::string deep_id = std::string(100'000, '[') + std::string(100'000, ']');
  const std::vector<std::string> lines = {
      R"({"cmd":"status","id":)" + deep_id + R"(,"token":")" + token() + "\"}\n",
      R"({"cmd":"status","id":1e400,"token":")" + token() + "\"}\n",
  };
  for (const auto& line : lines) {
    const Exchange refused = talk(port(), line);
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(refused.received.starts_with(R"({"error":{"code":"BAD_REQUEST","message":"请求不是合法 JSON: )"))
        << refused.received;
    EXPECT_TRUE(refused.received.ends_with(R"("},"id":null,"ok":false})" "\n")) << refused.received;
  }
  auto pending = send_async(request_line({{"cmd", "status"}, {"id", 7}}));
  // Number 1 shows that the refused lines took no numbers, and the exchange shows that the server
  // still serves after them.
  EXPECT_EQ(Json::parse(page_->next())["id"], 1);
  reply(1, true, Json("still here"));
  EXPECT_EQ(pending.get().received, R"({"data":"still here","id":7,"ok":true})" "\n");
}

TEST_F(AgentChannel, AFailedSwitchOnLeavesTheChannelOff) {
  // The data folder's place is taken by a file.
  fs::create_directories(data_dir_.parent_path());
  std::ofstream(data_dir_) << "not a folder";
  auto status = agent_set_enabled(host(), *state_, true);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message.starts_with("创建数据目录失败: ")) << status.error().message;
  // The local variable `status` hides the method of the same name, hence `this->`.
  EXPECT_EQ(this->status()["running"], false);

  // agent.json's place is taken by a folder.
  fs::remove(data_dir_);
  // The data folder can now be created, so switching on gets one step further and fails at writing
  // the file.
  fs::create_directories(data_dir_ / "agent.json");
  status = agent_set_enabled(host(), *state_, true);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message.starts_with("写入发现文件失败: ")) << status.error().message;
  EXPECT_EQ(this->status()["running"], false);

  AgentHost nowhere = host();
  // An empty path stands for a data folder that could not be found, which is reported before
  // anything is created.
  nowhere.app_data_dir.clear();
  status = agent_set_enabled(nowhere, *state_, true);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message.starts_with("取应用数据目录失败: ")) << status.error().message;
}

TEST_F(AgentChannel, SwitchingOffRemovesADiscoveryFileLeftBehind) {
  fs::create_directories(data_dir_);
  // The channel is off from the start here, so removing the file must not depend on a server
  // having been running.
  std::ofstream(discovery_path()) << R"({"api":1,"port":1,"token":"x"})";
  EXPECT_EQ(switch_off()["running"], false);
  EXPECT_FALSE(fs::exists(discovery_path()));
}

TEST_F(AgentChannel, EndingTheProgramStopsServingButKeepsTheDiscoveryFile) {
  switch_on();
  const std::uint16_t old_port = port();
  // Destroying the state ends the server as a program exit would, without the switch-off that
  // removes the file. The file left behind then names a port where nobody listens, and a later
  // switch-on or switch-off deals with it.
  state_.reset();
  EXPECT_TRUE(fs::exists(discovery_path()));
  EXPECT_EQ(connect_to(old_port), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

}  // namespace
}  // namespace tarnwick
