/*
 * Feeds JSON messages to a CommandChannel and compares the answer envelopes character by
 * character. The fixture holds what the channel refers to: an ACL, a target that records calls, an
 * event hub, and a deque standing in for the main thread's task queue. send() serialises a
 * message, hands it to receive() and then drains that deque, so an answer is found whether it came
 * directly or as a posted task. Tests of refused messages also check that the target recorded
 * nothing. The final test checks url_origin() without a channel.
 */
#include "command_channel.h"

#include <gtest/gtest.h>

#include <deque>

namespace shell {
namespace {

// MalformedMessagesAreRefused spells this value out inside raw strings, so the two must change
// together.
constexpr char kKey[] = "0123456789abcdef";
constexpr char kLocalPage[] = "app://localhost/index.html";

// Records what reached the application and answers at once.
class RecordingTarget final : public CommandTarget {
 public:
  // The name is recorded before it is judged, so `calls` also holds commands that end in false.
  bool invoke_plugin(std::string_view plugin, std::string_view command, Invocation& call) override {
    calls.push_back(std::string(plugin) + "|" + std::string(command));
    if (plugin != "app" || command != "version") return false;
    call.responder.resolve(Json("1.2.55"));
    return true;
  }
  bool invoke_app(Invocation& call) override {
    calls.push_back(call.command);
    if (call.command != "app_platform") return false;
    call.responder.resolve(Json("desktop"));
    return true;
  }
  std::vector<std::string> calls;
};

class CommandChannelTest : public ::testing::Test {
 protected:
  CommandChannelTest() {
    acl_.allowed["plugin:app|version"] = {Grant{.windows = {"main"}}};
    // Granted although the target does not know it: the call passes the ACL and shows the "not
    // found" answer instead of "not allowed".
    acl_.allowed["plugin:app|missing"] = {Grant{.windows = {"main"}}};
  }

  // Sends `message` from window `label` showing `url`; returns the envelope.
  std::string send(const Json& message, const std::string& url = kLocalPage, const std::string& label = "main") {
    return send_text(message.dump(), url, label);
  }

  std::string send_text(const std::string& text, const std::string& url = kLocalPage,
                        const std::string& label = "main") {
    std::string answer;
    // The callback refers to the local `answer`, so this helper suits calls answered by the time
    // the queue is empty. A poll left waiting needs its own receive(), as in PollsWaitForEvents.
    channel_.receive(PageMessage{text, label, url}, [&](std::string envelope) { answer = std::move(envelope); });
    // A task may post further tasks, so each is taken off the queue before it runs and the loop
    // goes on until none is left.
    while (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      task();
    }
    return answer;
  }

  static Json call(const std::string& cmd, Json args = Json::object()) {
    return Json{{"key", kKey}, {"cmd", cmd}, {"args", std::move(args)}};
  }

  ResolvedAcl acl_;
  RecordingTarget target_;
  EventHub events_;
  std::deque<std::function<void()>> posted_;
  // Declared last because it keeps references to the members above; it is built after them and
  // destroyed before them.
  CommandChannel channel_{kKey, "app://localhost", acl_, target_, events_,
                          [this](std::function<void()> task) { posted_.push_back(std::move(task)); }};
};

TEST_F(CommandChannelTest, RoutesOwnAndPluginCommands) {
  EXPECT_EQ(send(call("app_platform")), R"({"ok":"desktop"})");
  EXPECT_EQ(send(call("plugin:app|version")), R"({"ok":"1.2.55"})");
}

TEST_F(CommandChannelTest, UnknownNamesAreNotFound) {
  // This command has no ACL entry, yet the answer is "not found": a local page's unprefixed
  // command reaches the target without a grant.
  EXPECT_EQ(send(call("db_Exec")), R"({"err":"Command db_Exec not found"})");
  EXPECT_EQ(send(call("plugin:app|missing")), R"({"err":"Command plugin:app|missing not found"})");
}

TEST_F(CommandChannelTest, MessagesWithoutTheKeyRunNothing) {
  const std::string refused = R"({"err":"invalid invoke key"})";
  EXPECT_EQ(send(Json{{"cmd", "app_platform"}}), refused);
  EXPECT_EQ(send(Json{{"key", "wrong"}, {"cmd", "app_platform"}}), refused);
  // A key of the wrong JSON type counts as a wrong key, not as a malformed message.
  EXPECT_EQ(send(Json{{"key", 5}, {"cmd", "app_platform"}}), refused);
  // One character too many, so matching just the start of the text is not enough.
  EXPECT_EQ(send(Json{{"key", std::string(kKey) + "0"}, {"cmd", "app_platform"}}), refused);
  EXPECT_TRUE(target_.calls.empty());
}

TEST_F(CommandChannelTest, MalformedMessagesAreRefused) {
  // The last two texts carry the right key, so what is refused there is the absent or non-string
  // "cmd".
  for (const std::string text : {"", "{", "[1,2]", "null", "\"x\"", R"({"key":"0123456789abcdef"})",
                                 R"({"key":"0123456789abcdef","cmd":7})"}) {
    EXPECT_EQ(send_text(text), R"({"err":"invalid command message"})") << text;
  }
  EXPECT_TRUE(target_.calls.empty());
}

TEST_F(CommandChannelTest, ForeignOriginsAreRefused) {
  struct Case {
    std::string cmd;
    std::string url;
  };
  // The second case shares the local scheme but not the host, and "about:blank" has no origin at
  // all. The last command is granted to window "main" and still refused, so a grant by window does
  // not cover a foreign page.
  const Case cases[] = {
      {"app_platform", "https://example.com/"},
      {"app_platform", "app://evil/index.html"},
      {"app_platform", "about:blank"},
      {"plugin:app|version", "https://example.com/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send(call(c.cmd), c.url), R"({"err":"Command )" + c.cmd + R"( not allowed by ACL"})") << c.url;
  }
  EXPECT_TRUE(target_.calls.empty());
}

TEST_F(CommandChannelTest, PluginCommandsNeedTheRightWindow) {
  EXPECT_EQ(send(call("plugin:app|version"), kLocalPage, "other"),
            R"({"err":"Command plugin:app|version not allowed by ACL"})");
}

TEST_F(CommandChannelTest, PollsWaitForEvents) {
  events_.listen("main", "agent:request", 1);
  std::string answer;
  channel_.receive(PageMessage{Json{{"key", kKey}, {"poll", true}}.dump(), "main", kLocalPage},
                   [&](std::string envelope) { answer = std::move(envelope); });
  EXPECT_TRUE(answer.empty());
  // The waiting poll is answered inside emit(); nothing has to be drained from `posted_` first.
  events_.emit(std::nullopt, "agent:request", R"({"id":1})");
  EXPECT_EQ(answer, R"({"ok":[{"event":"agent:request","payload":{"id":1}}]})");
}

TEST(UrlOrigin, TakesSchemeAndAuthority) {
  EXPECT_EQ(url_origin("app://localhost/index.html?x#y"), "app://localhost");
  // Scheme and host come back in lower case and the port is kept, so origins can be compared as
  // plain text.
  EXPECT_EQ(url_origin("HTTPS://Example.com:8443/a"), "https://example.com:8443");
  EXPECT_EQ(url_origin("https://user@example.com/"), "https://example.com");
  EXPECT_EQ(url_origin("about:blank"), "");
  EXPECT_EQ(url_origin(""), "");
}

}  // namespace
}  // namespace shell
