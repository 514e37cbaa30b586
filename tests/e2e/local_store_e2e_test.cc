// The page's local store in the real program: the first start creates,
// migrates and seeds the database file, a later start opens the same data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using test_support::sqlite3_lines;

// True once this page's start-up load has settled (the shell marks it).
constexpr const char* kStorageFailed = "document.body.innerText.includes('本地数据打不开')";

// Sorted as the ORDER BY query returns them and compared as a whole, so a migration that adds,
// drops or renames a table must update this list.
const std::vector<std::string> kTables{
    "ai_runs",        "audio_records",   "block_index",        "chats",           "crdt_docs",
    "crdt_updates",   "llm_providers",   "llm_settings",       "llm_tasks",       "local_conflicts_v2",
    "pending_changes", "sync_outbox_v2", "sync_state",         "unknown_entities", "workspaces"};

// A wrong row count is recorded without ending the test. The first row, or an empty string when
// there is none, lets the later checks run too.
std::string only(const std::vector<std::string>& lines) {
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines.front();
}

TEST(LocalStore, FirstStartCreatesMigratesAndSeedsThenLaterStartsReuseTheData) {
  auto home = std::make_shared<test_support::TempDir>();
  ProgramSession::Options options;
  // Both starts use these options, and the shared home is what lets the second find the first
  // one's database.
  options.home = home;
  fs::path database;
  std::string workspace;
  {
    auto program = ProgramSession::start(options);
    program->wait_until_settled();
    EXPECT_EQ(program->execute(std::string("return ") + kStorageFailed + ";"), false);
    database = program->data_dir() / "tarnwick.sqlite";
    ASSERT_TRUE(fs::exists(database));

    EXPECT_EQ(only(sqlite3_lines(database, "PRAGMA user_version;")), "24");
    EXPECT_EQ(sqlite3_lines(database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"), kTables);
    // Kept as "id|name" so that the second start can compare both at once.
    workspace = only(sqlite3_lines(database, "SELECT id || '|' || name FROM workspaces;"));
    // Searching with the leading bar ties the text to the start of the name, right after the id.
    EXPECT_NE(workspace.find("|桌面 · "), std::string::npos) << workspace;
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT title || '|' || messageCount FROM chats;")), "新笔记|1");
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT role || '|' || text FROM block_index;")),
              "assistant|你好！我是你的笔记助手。在这里，你可以随时记录想法、灵感或待办事项。开始记点什么吧！");
    // Ordering by rowid checks insertion order: the workspace is queued before the chat.
    EXPECT_EQ(sqlite3_lines(database, "SELECT entityType || '|' || operation FROM sync_outbox_v2 ORDER BY rowid;"),
              (std::vector<std::string>{"workspace|upsert", "chat|upsert"}));
  }
  {
    auto program = ProgramSession::start(options);
    program->wait_until_settled();
    EXPECT_EQ(program->execute(std::string("return ") + kStorageFailed + ";"), false);
    // Takes what follows the first bar: "w1|桌面 · pc" would give "桌面 · pc".
    const std::string name = workspace.substr(workspace.find('|') + 1);
    // Dumping the name as JSON quotes and escapes it, so it is a valid string literal inside the
    // script.
    program->wait_for("document.body.innerText.includes(" + Json(name).dump() + ")");
    // An unchanged id shows that the row was reused, since a name alone could match a freshly
    // seeded workspace. The counts below likewise rise if seeding runs twice: one chat, one block
    // and two queued changes must stay as they were.
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT id || '|' || name FROM workspaces;")), workspace);
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT count(*) FROM chats;")), "1");
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT count(*) FROM block_index;")), "1");
    EXPECT_EQ(only(sqlite3_lines(database, "SELECT count(*) FROM sync_outbox_v2;")), "2");
    EXPECT_EQ(only(sqlite3_lines(database, "PRAGMA user_version;")), "24");
  }
}

}  // namespace
}  // namespace e2e
