/*
 * Runs dispatch_command against one App that the whole suite shares, built with a Db and an
 * AgentState but no updater state. The fixture's call() wraps a command in an Invocation whose
 * responder fills an Answer, then waits on it, so handlers on the main thread and on the pool look
 * alike to a test. The tests cover name matching, the command table, argument error texts, the
 * thread that answers, and calls still queued when the database is opened again. The app and its
 * database outlive each single test, so a test that needs a connection opens one itself.
 */
#include "command_dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <future>
#include <mutex>
#include <thread>

#include "agent/agent_state.h"
#include "db/db.h"

namespace tarnwick {
namespace {

using shell::Json;
using namespace std::chrono_literals;

// One call's answer, whichever thread gives it.
struct Answer {
  // Guards value and thread, which a pool thread may write while the test thread waits.
  std::mutex mutex;
  std::condition_variable ready;
  // Empty until the responder has run; then the success flag and the parsed JSON.
  std::optional<std::pair<bool, Json>> value;
  std::thread::id thread;

  // The callback holds a bare pointer to this Answer, so the Answer must outlive the responder's
  // last use.
  shell::Responder responder() {
    return shell::Responder([this](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      value.emplace(ok, Json::parse(json));
      // Written under the same lock as value, so once wait() has seen a value the thread id is set
      // too and can be read without the lock.
      thread = std::this_thread::get_id();
      ready.notify_all();
    });
  }
  // The predicate makes an answer that came before the wait return at once and keeps a spurious
  // wake-up from ending it early. After ten seconds without an answer the result is {false, "no
  // answer"}, so a lost answer fails a comparison instead of hanging the run.
  std::pair<bool, Json> wait() {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, 10s, [&] { return value.has_value(); });
    return value.value_or(std::pair<bool, Json>{false, Json("no answer")});
  }
};

class CommandDispatcherTest : public ::testing::Test {
 protected:
  // The XDG variables are set before the app is built, so paths derived from them fall under the
  // temporary directory and not the user's own. The process id in its name keeps parallel runs
  // apart.
  static void SetUpTestSuite() {
    data_home_ = std::filesystem::temp_directory_path() / ("dispatcher-test-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", data_home_.c_str(), 1);
    shell::Context context;
    context.config.identifier = "com.example.dispatcher-test";
    context.config.version = "1.2.55";
    shell::AppBuilder builder;
    builder.manage(std::make_shared<Db>()).manage(std::make_shared<AgentState>());
    auto built = builder.build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error().message;
    // Ownership passes to a raw static pointer, which TearDownTestSuite deletes.
    app_ = std::move(built.value()).release();
  }
  // The app goes first, so that it no longer exists when its data directory is removed.
  static void TearDownTestSuite() {
    delete app_;
    std::filesystem::remove_all(data_home_);
  }

  // Dispatches `command`; whether it was handled, and its answer.
  std::pair<bool, Json> call(const std::string& command, Json args = Json::object(), bool* handled = nullptr,
                             bool* answered_at_once = nullptr) {
    // Lives on this frame, which is why a handled call has to be waited for before returning.
    Answer answer;
    shell::Invocation invocation;
    invocation.command = command;
    invocation.args = std::move(args);
    invocation.window_label = "main";
    invocation.responder = answer.responder();
    const bool was_handled = dispatch_command(*app_, invocation);
    if (handled) *handled = was_handled;
    // Sampled before wait(). False means the answer was still pending when dispatch returned; true
    // is certain for a synchronous handler, but a quick pool thread may have answered by now as
    // well.
    if (answered_at_once) *answered_at_once = invocation.responder.answered();
    // Nothing is awaited for an unhandled name, which would otherwise cost the full timeout.
    if (!was_handled) return {false, Json("not handled")};
    return answer.wait();
  }

  static inline shell::App* app_ = nullptr;
  static inline std::filesystem::path data_home_;
};

// Only the handled flag counts here. With empty arguments several of these calls answer with an
// error, and they are still recognised.
TEST_F(CommandDispatcherTest, RecognisesExactlyTheSeventeenNames) {
  const char* known[] = {"db_info",      "db_open",          "db_exec",          "db_tx",          "db_export",
                         "db_import",    "app_platform",     "agent_status",     "agent_set_enabled",
                         "agent_setup_info", "agent_reply",  "ota_check",        "ota_download",   "ota_apply",
                         "ota_reset",    "ota_current",      "ota_notify_ready"};
  for (const char* name : known) {
    bool handled = false;
    call(name, Json::object(), &handled);
    EXPECT_TRUE(handled) << name;
  }
  // Near misses: other letter case, an added suffix, a trailing space, the empty name and a
  // plug-in command. Matching has to be exact.
  for (const char* name : {"db_Exec", "db_execs", "DB_INFO", "", "app_platform ", "plugin:app|version", "db_tx2"}) {
    // Starts at the value that would fail, so a flag left unset does not pass.
    bool handled = true;
    call(name, Json::object(), &handled);
    EXPECT_FALSE(handled) << name;
  }
}

TEST(CommandTable, ListsEachCommandOnceWithWhereItRuns) {
  // Name, and the failure text of a handler that throws on the pool (empty:
  // runs on the main thread).
  const std::map<std::string_view, std::string_view> expected = {
      {"app_platform", ""},
      {"db_info", ""},
      {"db_open", ""},
      {"db_exec", "数据库线程异常: {}"},
      {"db_tx", "数据库线程异常: {}"},
      {"db_export", ""},
      {"db_import", ""},
      {"agent_status", ""},
      {"agent_set_enabled", ""},
      {"agent_setup_info", ""},
      {"agent_reply", ""},
      {"ota_check", "OTA 线程异常: {}"},
      {"ota_download", "OTA 线程异常: {}"},
      {"ota_apply", ""},
      {"ota_reset", ""},
      {"ota_current", ""},
      {"ota_notify_ready", ""},
  };
  std::map<std::string_view, std::string_view> listed;
  for (const auto& command : commands()) {
    // emplace reports false for a name already present. The map comparison below could not show a
    // repeated name, because the second entry would be dropped.
    EXPECT_TRUE(listed.emplace(command.name, command.pool_failure).second) << "twice: " << command.name;
    // Exactly one of the two function pointers is set: handler for the main thread, pool for a
    // worker.
    EXPECT_NE(command.handler == nullptr, command.pool == nullptr) << command.name;
    EXPECT_EQ(command.pool == nullptr, command.pool_failure.empty()) << command.name;
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(CommandDispatcherTest, ArgumentErrorsUseTheShellTexts) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // The first bad argument in reading order is the one reported: db_exec without arguments names
  // `mode`, and with a mode given it names `sql`. For an id, -1 is an integer out of range
  // (invalid value), while 1.5 is the wrong kind of number (invalid type).
  const Case cases[] = {
      {"db_exec", Json::object(),
       "invalid args `mode` for command `db_exec`: command db_exec missing required key mode"},
      {"db_exec", Json{{"mode", "query"}},
       "invalid args `sql` for command `db_exec`: command db_exec missing required key sql"},
      {"db_exec", Json{{"mode", "query"}, {"sql", 5}},
       "invalid args `sql` for command `db_exec`: invalid type: integer `5`, expected a string"},
      {"db_tx", Json{{"op", true}}, "invalid args `op` for command `db_tx`: invalid type: boolean `true`, expected a string"},
      {"db_export", Json::object(),
       "invalid args `path` for command `db_export`: command db_export missing required key path"},
      {"agent_set_enabled", Json{{"enabled", "yes"}},
       "invalid args `enabled` for command `agent_set_enabled`: invalid type: string \"yes\", expected a boolean"},
      {"agent_reply", Json{{"id", -1}, {"ok", true}},
       "invalid args `id` for command `agent_reply`: invalid value: integer `-1`, expected u64"},
      {"agent_reply", Json{{"id", 1.5}, {"ok", true}},
       "invalid args `id` for command `agent_reply`: invalid type: floating point `1.5`, expected u64"},
      {"agent_reply", Json{{"id", 1}},
       "invalid args `ok` for command `agent_reply`: command agent_reply missing required key ok"},
  };
  for (const auto& c : cases) {
    auto [ok, value] = call(c.command, c.args);
    EXPECT_FALSE(ok) << c.command;
    EXPECT_EQ(value, c.error) << c.command;
  }
}

// The asynchronous half compares thread ids rather than the at_once flag, since a worker could
// answer before that flag is sampled.
TEST_F(CommandDispatcherTest, SyncCommandsAnswerBeforeReturningAsyncOnesLater) {
  bool at_once = false;
  EXPECT_EQ(call("app_platform", Json{{"ignored", 1}}, nullptr, &at_once), (std::pair<bool, Json>{true, "desktop"}));
  EXPECT_TRUE(at_once);

  // Also provides the connection that the db_exec below queries.
  auto opened = call("db_open", Json::object(), nullptr, &at_once);
  ASSERT_TRUE(opened.first) << opened.second;
  EXPECT_TRUE(at_once);

  Answer answer;
  shell::Invocation invocation;
  invocation.command = "db_exec";
  invocation.args = Json{{"mode", "query"}, {"sql", "select 1 as one"}, {"params", nullptr}};
  invocation.responder = answer.responder();
  ASSERT_TRUE(dispatch_command(*app_, invocation));
  auto [ok, value] = answer.wait();
  EXPECT_TRUE(ok) << value;
  EXPECT_EQ(value, (Json{{"rows", {{{"one", 1}}}}}));
  EXPECT_TRUE(answer.thread != std::this_thread::get_id());
}

TEST_F(CommandDispatcherTest, ACallOfAReloadedPageNeverRunsOnTheConnectionItsSuccessorOpened) {
  ASSERT_TRUE(call("db_open").first);
  // Every pool worker is held, so the old page's "begin" is still queued
  // when the new page opens the database.
  std::promise<void> release;
  // Shared, so that all the blocking jobs can wait on the one promise.
  std::shared_future<void> released = release.get_future().share();
  // The count has to reach the number of pool workers; with one left free, "begin" could run
  // before the database is reopened.
  for (int i = 0; i < 64; ++i) app_->spawn_blocking([released] { released.wait(); });

  Answer old_begin;
  shell::Invocation invocation;
  invocation.command = "db_tx";
  invocation.args = Json{{"op", "begin"}};
  invocation.responder = old_begin.responder();
  ASSERT_TRUE(dispatch_command(*app_, invocation));
  // Completes although the pool is held, because db_open runs on the main thread.
  auto reopened = call("db_open");
  ASSERT_TRUE(reopened.first) << reopened.second;
  // Only now can the queued "begin" start, and by then the connection belongs to the newer page.
  release.set_value();

  EXPECT_EQ(old_begin.wait(), (std::pair<bool, Json>{false, "数据库已被新打开的页面接管，之前页面的这次调用没有执行"}));
  // The new page's own transaction begins and ends as usual.
  EXPECT_EQ(call("db_tx", Json{{"op", "begin"}}), (std::pair<bool, Json>{true, nullptr}));
  // Ends the transaction, so none stays open on the shared app.
  EXPECT_EQ(call("db_tx", Json{{"op", "commit"}}), (std::pair<bool, Json>{true, nullptr}));
}

TEST_F(CommandDispatcherTest, MissingManagedStateIsRefusedClearly) {
  // This app registers no bundle updater, so it has no OtaContext.
  auto [ok, value] = call("ota_current");
  EXPECT_FALSE(ok);
  // The command itself was recognised; otherwise the value would be "not handled".
  EXPECT_EQ(value, "state not managed for field `state` on command `ota_current`");
}

}  // namespace
}  // namespace tarnwick
