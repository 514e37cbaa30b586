/*
 * Exercises the fetch commands end to end against a local HTTP server running in the same process.
 * A test creates a client, then issues commands through call(), which wraps the responder's
 * callback in a future, so answers from another thread can be waited for with a limit. A request
 * goes through start() for its id, send() for the response head and read_all() for the body. Two
 * gates hold chosen server handlers in mid-response, which makes the waiting states observable.
 * The client must exist before the first call, because call() dereferences it unchecked.
 */
#include "fetch_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "shell/base64.h"
#include "test_support/http_server.h"
#include "test_support/temp_dir.h"

namespace shell {
namespace {

using test_support::Gate;
using test_support::HttpConnection;
using test_support::HttpRequest;
using test_support::TestHttpServer;

// When ok is false, value holds the error, which these tests compare as a JSON string.
struct Answer {
  bool ok = false;
  Json value;
};

// One pending command: its answer arrives on some thread later.
class Pending {
 public:
  explicit Pending(std::future<Answer> future) : future_(std::move(future)) {}
  // Only waits and consumes nothing, so a test can check that an answer is still missing and call
  // get() later.
  bool ready_within(std::chrono::milliseconds wait) {
    return future_.wait_for(wait) == std::future_status::ready;
  }
  Answer get() {
    // The limit turns a lost answer into a failed test instead of a hang. Past this point the
    // future is consumed, so get() may succeed only once per Pending.
    if (!ready_within(std::chrono::seconds(15))) {
      ADD_FAILURE() << "no answer within 15 s";
      return {false, Json("timed out")};
    }
    return future_.get();
  }

 private:
  std::future<Answer> future_;
};

// Allows both web schemes on every host and port. Json reads a braced list of string-and-value
// pairs as an object, so the lists are built with Json::array() to stay arrays.
const Json kHttpScope = {{"allow", Json::array({{{"url", "https://*:*"}}, {{"url", "http://*:*"}}})},
                         {"deny", Json::array()}};

class FetchClientTest : public ::testing::Test {
 protected:
  // The gates open first so that a handler blocked on one can return before its server is
  // destroyed. A test may therefore end while a response is still held.
  void TearDown() override {
    stream_gate_.open();
    stall_gate_.open();
    client_.reset();
    server_.reset();
  }

  // Each call replaces the fixture's client and invalidates the reference returned before. An
  // empty cookie_file is filled in here, so no test that uses this helper runs with cookies in
  // memory only.
  FetchClient& client(FetchClient::Options options = {}) {
    if (options.cookie_file.empty()) options.cookie_file = folder_.path() / "data" / ".cookies";
    client_ = std::make_unique<FetchClient>(std::move(options));
    return *client_;
  }

  Pending call(std::string_view command, Json args, std::optional<Json> scope = kHttpScope,
               std::string window = "main") {
    // Shared with the responder's callback, since the answer can arrive after this function has
    // returned. A promise takes one value only, so a second answer to the same call would throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    Invocation invocation;
    invocation.command = "plugin:http|" + std::string(command);
    invocation.args = std::move(args);
    invocation.window_label = std::move(window);
    invocation.origin = "app://localhost";
    invocation.scope = std::move(scope);
    invocation.responder = Responder([promise](bool ok, std::string json) {
      promise->set_value({ok, Json::parse(json)});
    });
    Pending pending(promise->get_future());
    // True means only that the command exists. Refused arguments still count as handled and come
    // back as an answer whose ok is false.
    EXPECT_TRUE(client_->handle(command, invocation)) << command;
    return pending;
  }

  // Starts a request and returns its id.
  std::uint64_t start(Json args) {
    auto answer = call("fetch", std::move(args)).get();
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    // After a failure the test goes on with id 0, as the EXPECT above records the error without
    // stopping.
    return answer.ok ? answer.value.get<std::uint64_t>() : 0;
  }

  // Blocks until the head or an error arrives; the body may still be in transit. On failure the
  // returned value is the error, not a head.
  Json send(std::uint64_t rid) {
    auto answer = call("fetch_send", {{"rid", rid}}).get();
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.value;
  }

  // Reads the whole body.
  std::string read_all(std::uint64_t rid) {
    std::string body;
    // The bound ends the loop even if the answers never report done.
    for (int reads = 0; reads < 100000; ++reads) {
      auto answer = call("fetch_read_body", {{"rid", rid}}).get();
      EXPECT_TRUE(answer.ok) << answer.value.dump();
      if (!answer.ok) break;
      // Data is appended before done is checked, so bytes carried by the final answer are kept.
      // Text that fails to decode adds nothing and shows up as a mismatch in the caller's
      // comparison.
      body += base64_decode(answer.value.at("data").get<std::string>()).value_or("");
      if (answer.value.at("done")) break;
    }
    return body;
  }

  // Headers are [name, value] pairs. The comparison is case-sensitive and the first match wins; a
  // missing header looks the same as an empty one.
  static std::string header_of(const Json& head, std::string_view name) {
    for (const auto& pair : head.at("headers")) {
      if (pair[0] == name) return pair[1];
    }
    return {};
  }

  // Started on first use and kept for the rest of the test, so its port and its list of requests
  // stay the same across several clients.
  TestHttpServer& server() {
    if (!server_) {
      server_ = std::make_unique<TestHttpServer>(std::map<std::string, TestHttpServer::Handler>{
          {"/hello",
           [](const HttpRequest&, HttpConnection& c) { c.respond(200, "OK", {"X-Test: yes"}, "hello world"); }},
          {"/echo",
           [](const HttpRequest& r, HttpConnection& c) {
             // Echoes the method line, one line per header, an empty line and then the body, so a
             // test can find a header as "Name: value\n" and the body after "\n\n".
             std::string text = r.method + "\n";
             for (const auto& [name, value] : r.headers) text += name + ": " + value + "\n";
             c.respond(201, "Created", {}, text + "\n" + r.body);
           }},
          {"/stream",
           [this](const HttpRequest&, HttpConnection& c) {
             c.start_chunked(200, {"Content-Type: text/event-stream"});
             c.chunk("data: one\n\n");
             stream_gate_.wait();
             c.chunk("data: two\n\n");
             c.end_chunked();
           }},
          {"/stall",
           [this](const HttpRequest&, HttpConnection& c) {
             // The head goes out but no body byte follows, which leaves a read waiting after
             // fetch_send has been answered.
             c.start_chunked(200);
             stall_gate_.wait();
           }},
          {"/no-head", [this](const HttpRequest&, HttpConnection&) { stall_gate_.wait(); }},
          {"/redirect",
           [](const HttpRequest&, HttpConnection& c) { c.respond(302, "Found", {"Location: /hello"}, ""); }},
          {"/redirect-secret",
           [](const HttpRequest&, HttpConnection& c) { c.respond(307, "Temporary", {"Location: /secret"}, ""); }},
          {"/secret", [](const HttpRequest&, HttpConnection& c) { c.respond(200, "OK", {}, "secret"); }},
          {"/set-cookie",
           [](const HttpRequest&, HttpConnection& c) {
             // Max-Age gives the cookie an hour to live, so it is a persistent cookie rather than
             // a session cookie.
             c.respond(200, "OK", {"Set-Cookie: session=abc123; Path=/; Max-Age=3600"}, "set");
           }},
          {"/cookie",
           [](const HttpRequest& r, HttpConnection& c) { c.respond(200, "OK", {}, r.header("Cookie")); }},
          {"/big",
           [](const HttpRequest&, HttpConnection& c) {
             std::string body(3 << 20, '\0');
             // Neighbouring bytes differ, so a lost or repeated piece shifts the pattern: i = 1
             // gives 7919 >> 3 = 989, stored as 221, and i = 2 gives 1979, stored as 187. The
             // pattern repeats every 2048 bytes.
             for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 3);
             c.respond(200, "OK", {}, body);
           }},
      });
    }
    return *server_;
  }

  // Declared first and so destroyed last: the folder outlives the client whose cookie file lies in
  // it.
  test_support::TempDir folder_;
  Gate stream_gate_;
  Gate stall_gate_;
  std::unique_ptr<FetchClient> client_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST_F(FetchClientTest, AnswersHeadThenBody) {
  client();
  const auto rid = start({{"url", server().url("/hello")}});
  const Json head = send(rid);
  EXPECT_EQ(head.at("status"), 200);
  EXPECT_EQ(head.at("statusText"), "OK");
  EXPECT_EQ(head.at("url"), server().url("/hello"));
  // The head repeats the id from fetch, and the same id then reads the body.
  EXPECT_EQ(head.at("rid"), rid);
  EXPECT_EQ(header_of(head, "X-Test"), "yes");
  EXPECT_EQ(read_all(rid), "hello world");
  // Once the body's end was read, the id names nothing.
  auto late = call("fetch_read_body", {{"rid", rid}}).get();
  EXPECT_FALSE(late.ok);
}

TEST_F(FetchClientTest, SendsMethodHeadersAndBodyAsGiven) {
  client();
  // The method is given in lower case and must reach the server as POST. The headers are nested
  // Json::array() calls because plain braces around such pairs would make an object.
  const auto rid = start({{"url", server().url("/echo")},
                          {"method", "post"},
                          {"headers", Json::array({Json::array({"X-One", "1"}), Json::array({"X-Empty", ""}),
                                                   Json::array({"Content-Type", "application/json"})})},
                          {"body", base64_encode("{\"a\":1}")}});
  EXPECT_EQ(send(rid).at("status"), 201);
  const std::string echo = read_all(rid);
  EXPECT_TRUE(echo.starts_with("POST\n")) << echo;
  EXPECT_NE(echo.find("X-One: 1\n"), std::string::npos) << echo;
  // libcurl takes "Name:" without a value as an order to drop that header, so an empty one needs
  // its special "Name;" form to be sent at all.
  EXPECT_NE(echo.find("X-Empty: \n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("Content-Type: application/json\n"), std::string::npos) << echo;
  // libcurl can add "Expect: 100-continue" to an upload by itself; the server must not see it.
  EXPECT_EQ(echo.find("Expect:"), std::string::npos) << echo;
  EXPECT_TRUE(echo.ends_with("\n\n{\"a\":1}")) << echo;

  // Without a type of its own, a body goes without one (no form encoding).
  const auto put = start({{"url", server().url("/echo")}, {"method", "PUT"}, {"body", base64_encode("raw")}});
  send(put);
  const std::string put_echo = read_all(put);
  EXPECT_TRUE(put_echo.starts_with("PUT\n")) << put_echo;
  EXPECT_EQ(put_echo.find("Content-Type"), std::string::npos) << put_echo;
  EXPECT_TRUE(put_echo.ends_with("\n\nraw")) << put_echo;
}

TEST_F(FetchClientTest, StreamsTheBodyAsItArrives) {
  client();
  const auto rid = start({{"url", server().url("/stream")}});
  EXPECT_EQ(header_of(send(rid), "Content-Type"), "text/event-stream");
  // The first event is readable while the server still holds the second.
  auto first = call("fetch_read_body", {{"rid", rid}}).get();
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(base64_decode(first.value.at("data").get<std::string>()).value_or(""), "data: one\n\n");
  EXPECT_FALSE(first.value.at("done"));
  auto second = call("fetch_read_body", {{"rid", rid}});
  // With nothing buffered and the body still open, a read has to wait rather than answer with
  // empty data.
  EXPECT_FALSE(second.ready_within(std::chrono::milliseconds(200)));
  stream_gate_.open();
  std::string rest = base64_decode(second.get().value.at("data").get<std::string>()).value_or("");
  rest += read_all(rid);
  EXPECT_EQ(rest, "data: two\n\n");
}

TEST_F(FetchClientTest, CancelRejectsWaitingCallsAndForgetsTheRequest) {
  client();
  const auto streaming = start({{"url", server().url("/stall")}});
  send(streaming);
  auto read = call("fetch_read_body", {{"rid", streaming}});
  EXPECT_FALSE(read.ready_within(std::chrono::milliseconds(100)));
  // The cancel is answered with success itself, while the read that was already waiting gets the
  // error.
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", streaming}}).get().ok);
  auto cancelled_read = read.get();
  EXPECT_FALSE(cancelled_read.ok);
  EXPECT_EQ(cancelled_read.value, "request cancelled");
  EXPECT_FALSE(call("fetch_read_body", {{"rid", streaming}}).get().ok);

  // The same check one stage earlier: no head has arrived, so the waiting call is fetch_send.
  const auto waiting = start({{"url", server().url("/no-head")}});
  auto head = call("fetch_send", {{"rid", waiting}});
  EXPECT_FALSE(head.ready_within(std::chrono::milliseconds(100)));
  EXPECT_TRUE(call("fetch_cancel", {{"rid", waiting}}).get().ok);
  auto cancelled_head = head.get();
  EXPECT_FALSE(cancelled_head.ok);
  EXPECT_EQ(cancelled_head.value, "request cancelled");
  // Cancelling again, or something long gone, is no error.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", waiting}}).get().ok);
}

TEST_F(FetchClientTest, PageLoadEndsTheWindowsRequests) {
  client();
  const auto rid = start({{"url", server().url("/no-head")}});
  auto head = call("fetch_send", {{"rid", rid}});
  // The request belongs to "main", the default window of call(), so ending another window's
  // requests must leave it pending.
  client_->cancel_owned_by("other");
  EXPECT_FALSE(head.ready_within(std::chrono::milliseconds(100)));
  client_->cancel_owned_by("main");
  EXPECT_EQ(head.get().value, "request cancelled");
}

TEST_F(FetchClientTest, RefusesUrlsOutsideTheScope) {
  client();
  const std::string port = std::to_string(server().port());
  struct Case {
    std::string url;
    std::optional<Json> scope;
  };
  // The path is part of the pattern, so /hello passes and /echo on the same server does not.
  const Json only_hello = {{"allow", Json::array({{{"url", "http://127.0.0.1:*/hello"}}})},
                           {"deny", Json::array()}};
  // The address matches both lists here, which checks that deny wins over allow.
  const Json deny_local = {{"allow", kHttpScope.at("allow")},
                           {"deny", Json::array({{{"url", "http://127.0.0.1:*"}}})}};
  // Covers other schemes, text that is no URL, a call without any scope, a path that is not
  // allowed and a denied host.
  const Case cases[] = {
      {"file:///etc/passwd", kHttpScope},
      {"ftp://127.0.0.1:" + port + "/", kHttpScope},
      {"ws://127.0.0.1:" + port + "/", kHttpScope},
      {"data:text/plain,hi", kHttpScope},
      {"javascript:alert(1)", kHttpScope},
      {"not a url", kHttpScope},
      {"", kHttpScope},
      {server().url("/hello"), std::nullopt},
      {server().url("/echo"), only_hello},
      {server().url("/hello"), deny_local},
  };
  for (const auto& c : cases) {
    auto answer = call("fetch", {{"url", c.url}}, c.scope).get();
    EXPECT_FALSE(answer.ok) << c.url;
    EXPECT_EQ(answer.value, "url not allowed on the configured scope: " + c.url) << c.url;
  }
  // The refusals must come before any connection, so the server has seen nothing.
  EXPECT_TRUE(server().requests().empty());
  // Confirms that only_hello does match its own URL; otherwise the /echo case could pass because
  // of a pattern that matches nothing.
  EXPECT_TRUE(call("fetch", {{"url", server().url("/hello")}}, only_hello).get().ok);
}

TEST_F(FetchClientTest, FollowsRedirectsWithinTheScopeOnly) {
  client();
  const auto rid = start({{"url", server().url("/redirect")}});
  const Json head = send(rid);
  EXPECT_EQ(head.at("status"), 200);
  // The head reports the address reached after the redirect, not the one asked for.
  EXPECT_EQ(head.at("url"), server().url("/hello"));
  EXPECT_EQ(read_all(rid), "hello world");

  // With a limit of 0 the 302 itself is the answer, not an error.
  const auto unfollowed = start({{"url", server().url("/redirect")}, {"maxRedirections", 0}});
  const Json redirect = send(unfollowed);
  EXPECT_EQ(redirect.at("status"), 302);
  EXPECT_EQ(header_of(redirect, "Location"), "/hello");

  // The pattern covers /redirect-secret but not /secret, so only the redirect's target is out of
  // scope.
  const Json scope = {{"allow", Json::array({{{"url", "http://127.0.0.1:*/redirect*"}}})}, {"deny", Json::array()}};
  auto refused = call("fetch", {{"url", server().url("/redirect-secret")}}, scope).get();
  // The first URL is allowed, so fetch succeeds and the refusal can only surface in fetch_send.
  ASSERT_TRUE(refused.ok);
  auto answer = call("fetch_send", {{"rid", refused.value}}).get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "url not allowed on the configured scope: " + server().url("/secret"));
  // An error alone would not prove the point: the refused target must never have been requested.
  for (const auto& request : server().requests()) EXPECT_NE(request.path, "/secret");
}

TEST_F(FetchClientTest, KeepsCookiesAcrossClientsInAPrivateFile) {
  client();
  const auto set = start({{"url", server().url("/set-cookie")}});
  send(set);
  read_all(set);
  const auto sent = start({{"url", server().url("/cookie")}});
  send(sent);
  EXPECT_EQ(read_all(sent), "session=abc123");

  client();  // a new run of the program
  const auto again = start({{"url", server().url("/cookie")}});
  send(again);
  EXPECT_EQ(read_all(again), "session=abc123");
  // Compares the whole permission set, so any bit for group or others fails. The fixture creates
  // no "data" folder itself; it only names the path.
  EXPECT_EQ(std::filesystem::status(folder_.path() / "data" / ".cookies").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(FetchClientTest, LargeBodiesSurvivePausingIntact) {
  // The 3 MiB body is 48 times the 64 KiB buffer limit, so the transfer has to pause and resume
  // repeatedly. At no more than 102400 bytes per answer, reading it takes at least 31 calls.
  client({.max_buffered_body = 64 << 10, .max_read_answer = 100 << 10});
  const auto rid = start({{"url", server().url("/big")}});
  send(rid);
  const std::string body = read_all(rid);
  // Asserted first, so a truncated body is reported by its size rather than passing the byte check
  // on the part that arrived.
  ASSERT_EQ(body.size(), 3u << 20);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != static_cast<char>((i * 7919) >> 3)) {
      FAIL() << "byte " << i << " differs";
    }
  }
}

TEST_F(FetchClientTest, ReportsTransferFailures) {
  client();
  // A port that nothing listens on: bind one, then close it.
  int port = 0;
  {
    TestHttpServer closed;
    // The port is copied out before the scope ends, and the server's destruction there frees it.
    port = closed.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  // Starting succeeds even though nothing listens; the connection error is delivered by
  // fetch_send.
  const auto rid = start({{"url", url}});
  auto answer = call("fetch_send", {{"rid", rid}}).get();
  EXPECT_FALSE(answer.ok);
  // Only the prefix is fixed here, as the text after it describes the particular failure.
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("error sending request for url (" + url + "): "))
      << answer.value.dump();
}

TEST_F(FetchClientTest, RefusesMalformedArguments) {
  client();
  const std::string url = server().url("/hello");
  // Each entry must be refused by fetch itself, before an id exists. The line break inside the
  // X-Bad value would otherwise start a second header, and the entry with a body but no method
  // checks that a body needs a suitable method.
  const Json cases[] = {
      Json::object(),
      {{"url", 7}},
      {{"url", url}, {"method", "GE T"}},
      {{"url", url}, {"headers", Json::array({Json::array({"X-Bad", "a\r\nInjected: 1"})})}},
      {{"url", url}, {"headers", Json::array({Json::array({"Bad Name", "1"})})}},
      {{"url", url}, {"headers", Json::array({"X-Only-Name"})}},
      {{"url", url}, {"method", "POST"}, {"body", "%%%not base64"}},
      {{"url", url}, {"body", base64_encode("x")}},
      {{"url", url}, {"connectTimeout", -1}},
  };
  for (const auto& args : cases) {
    auto answer = call("fetch", args).get();
    EXPECT_FALSE(answer.ok) << args.dump();
    EXPECT_TRUE(answer.value.get<std::string>().find("plugin:http|fetch") != std::string::npos)
        << answer.value.dump();
  }
  EXPECT_FALSE(call("fetch_send", {{"rid", 999}}).get().ok);
  // The id must be a JSON number; the same digits as a string are refused.
  EXPECT_FALSE(call("fetch_send", {{"rid", "1"}}).get().ok);
  EXPECT_TRUE(server().requests().empty());
}

}  // namespace
}  // namespace shell
