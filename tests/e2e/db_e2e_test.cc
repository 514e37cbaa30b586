// The note database from the page: the db_ commands through the real window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "program_session.h"
#include "test_support/sqlite3_cli.h"

namespace e2e {
namespace {

using test_support::sqlite3_cli;

// The tests drive the database commands from inside a running program's page and compare the whole
// JSON answer, an object holding either ok or err. Each test starts its own session, and those
// that need the store call db_open before any statement. This helper shapes a db_exec call from a
// mode, the SQL and optional parameters; a null params leaves the key out altogether, whereas an
// empty array would still be sent. Where the answer alone would not prove enough, the tests look
// at the files on disk or read them with the sqlite3 command line tool.
Json exec(ProgramSession& program, const std::string& mode, const std::string& sql, Json params = nullptr) {
  Json args{{"mode", mode}, {"sql", sql}};
  if (!params.is_null()) args["params"] = std::move(params);
  return program.invoke("db_exec", args);
}

TEST(DatabaseFromThePage, OpensTheStoreAndRoundTripsEveryValueKind) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  const std::string live = (program->data_dir() / "tarnwick.sqlite").string();
  // The path is asked for before this test opens the store, and db_open must then report the same
  // one.
  EXPECT_EQ(program->invoke("db_info")["ok"]["path"], live);
  const Json opened = program->invoke("db_open");
  ASSERT_EQ(opened["ok"]["path"], live) << opened;

  // The column x has no declared type, so SQLite applies no conversion and typeof shows how each
  // parameter was bound. The second query names its columns out of order and overflows a product
  // to infinity, to show how keys and non-finite numbers reach the page.
  const Json answer = program->execute_async(R"js(
    (async () => {
      const invoke = (args) => window.__shell.invoke("db_exec", args);
      await invoke({ mode: "batch", sql: "CREATE TABLE e2e_values (k TEXT, x)" });
      const values = [
        ["null", null], ["true", true], ["false", false], ["integer", 42], ["negative", -7],
        ["real", 1.5], ["text", "中文 \"q\"\n\u0001"], ["empty text", ""], ["blob", [0, 1, 255]],
        ["empty blob", []], ["bigint", { $bigint: "-9223372036854775808" }], ["beyond int64", 18446744073709551615],
      ];
      for (const [k, x] of values) {
        await invoke({ mode: "run", sql: "INSERT INTO e2e_values VALUES (?, ?)", params: [k, x] });
      }
      const stored = await invoke({ mode: "query", sql: "SELECT k, x, typeof(x) AS type FROM e2e_values ORDER BY rowid" });
      const ordered = await invoke({ mode: "query", sql: "SELECT 1 AS b, 2 AS a, 3 AS \"B\", 1e300 * 1e300 AS inf" });
      return { rows: stored.rows, keys: Object.keys(ordered.rows[0]), inf: ordered.rows[0].inf };
    })().then(done, (error) => done({ error: String(error) }));
  )js");
  // Booleans come back as the integers 1 and 0, and byte arrays come back wrapped in $blob, even
  // when empty. The lowest 64-bit integer survives as an integer because it was sent as a $bigint
  // string. 18446744073709551615 has no exact double, so JavaScript already holds it as 2^64,
  // which is stored as a real.
  const Json expected_rows = Json::parse(R"([
    {"k": "null", "type": "null", "x": null},
    {"k": "true", "type": "integer", "x": 1},
    {"k": "false", "type": "integer", "x": 0},
    {"k": "integer", "type": "integer", "x": 42},
    {"k": "negative", "type": "integer", "x": -7},
    {"k": "real", "type": "real", "x": 1.5},
    {"k": "text", "type": "text", "x": "中文 \"q\"\n\u0001"},
    {"k": "empty text", "type": "text", "x": ""},
    {"k": "blob", "type": "blob", "x": {"$blob": [0, 1, 255]}},
    {"k": "empty blob", "type": "blob", "x": {"$blob": []}},
    {"k": "bigint", "type": "integer", "x": -9223372036854775808},
    {"k": "beyond int64", "type": "real", "x": 18446744073709551616.0}
  ])");
  // If a call in the script rejects, the answer holds error instead of rows, and printing it shows
  // the reason.
  ASSERT_TRUE(answer.contains("rows")) << answer;
  // The loop below indexes both lists by the same i, so a difference in length has to end the test
  // here.
  ASSERT_EQ(answer["rows"].size(), expected_rows.size());
  for (std::size_t i = 0; i < expected_rows.size(); ++i) {
    const Json& row = answer["rows"][i];
    const Json& want = expected_rows[i];
    EXPECT_EQ(row["type"], want["type"]) << want["k"];
    // Numbers pass through the page as doubles and may come back spelled differently: JavaScript
    // prints -2^63 as -9223372036854776000. Comparing them as doubles accepts that, while text,
    // blobs and null must match exactly.
    if (want["x"].is_number()) {
      EXPECT_DOUBLE_EQ(row["x"].get<double>(), want["x"].get<double>()) << want["k"];
    } else {
      EXPECT_EQ(row["x"], want["x"]) << want["k"];
    }
  }
  // Keys arrive sorted by byte value, not in the order of the SELECT, which was b, a, B, inf.
  // Capital B sorts before the small letters.
  EXPECT_EQ(answer["keys"], (Json{"B", "a", "b", "inf"}));
  // JSON has no infinity, so the overflowed product arrives as null.
  EXPECT_EQ(answer["inf"], nullptr);
}

TEST(DatabaseFromThePage, ErrorsAndTransactionsReachThePageAsTheyAre) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  ASSERT_TRUE(program->invoke("db_open").contains("ok"));
  // A batch reports 0 changes although its INSERT stored a row. That row, 1, is what the later
  // UNIQUE failure and the final count rest on.
  ASSERT_EQ(exec(*program, "batch", "CREATE TABLE e2e_t (x UNIQUE); INSERT INTO e2e_t VALUES (1)"),
            (Json{{"ok", {{"changes", 0}}}}));
  // Mode run is for statements that return no rows; a SELECT is refused with an error instead of
  // having its rows dropped.
  EXPECT_EQ(exec(*program, "run", "SELECT * FROM e2e_t"),
            (Json{{"err", "Execute returned results - did you mean to call query?"}}));
  EXPECT_EQ(exec(*program, "run", "INSERT INTO e2e_t VALUES (1)"), (Json{{"err", "UNIQUE constraint failed: e2e_t.x"}}));
  EXPECT_EQ(exec(*program, "query", "SELECT ?", Json::array({Json::object()})), (Json{{"err", "不支持的参数对象"}}));
  EXPECT_EQ(exec(*program, "fetch", "SELECT 1"), (Json{{"err", "未知的执行模式: fetch"}}));
  // The operation name is case-sensitive: BEGIN is unknown, while begin is accepted just below.
  EXPECT_EQ(program->invoke("db_tx", {{"op", "BEGIN"}}), (Json{{"err", "未知的事务操作: BEGIN"}}));

  EXPECT_EQ(program->invoke("db_tx", {{"op", "begin"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(exec(*program, "run", "INSERT INTO e2e_t VALUES (?)", Json::array({2})), (Json{{"ok", {{"changes", 1}}}}));
  EXPECT_EQ(exec(*program, "run", "INSERT INTO e2e_t VALUES (?)", Json::array({3})), (Json{{"ok", {{"changes", 1}}}}));
  // Opening again replaces the connection and rolls the transaction back.
  ASSERT_TRUE(program->invoke("db_open").contains("ok"));
  // Only the 1 from the batch is left; 2 and 3 were inserted inside the transaction. The innermost
  // extra braces make rows an array holding one object.
  EXPECT_EQ(exec(*program, "query", "SELECT count(*) AS n FROM e2e_t"), (Json{{"ok", {{"rows", {{{"n", 1}}}}}}}));
  EXPECT_EQ(program->invoke("db_tx", {{"op", "commit"}}), (Json{{"err", "cannot commit - no transaction is active"}}));
}

TEST(DatabaseFromThePage, ExportsAndImportsABackup) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  ASSERT_TRUE(program->invoke("db_open").contains("ok"));
  // The user_version is set so that the check of the backup covers a value from the database
  // header as well as a table.
  ASSERT_TRUE(exec(*program, "batch", "CREATE TABLE e2e_notes (body); INSERT INTO e2e_notes VALUES ('kept'); PRAGMA user_version = 24")
                  .contains("ok"));
  const fs::path backup = program->home() / "backups" / "notes.sqlite";
  const Json exported = program->invoke("db_export", {{"path", backup.string()}});
  ASSERT_TRUE(exported.contains("ok")) << exported;
  EXPECT_EQ(exported["ok"]["path"], backup.string());
  EXPECT_EQ(exported["ok"]["sizeBytes"], fs::file_size(backup));
  // A separate process reads the backup, so the check does not depend on the program's own
  // connection. Each statement prints one line: the integrity result, the version and the note.
  EXPECT_EQ(sqlite3_cli(backup, "PRAGMA quick_check; PRAGMA user_version; SELECT body FROM e2e_notes;"), "ok\n24\nkept\n");

  const fs::path live = program->data_dir() / "tarnwick.sqlite";
  EXPECT_EQ(program->invoke("db_export", {{"path", live.string()}}),
            (Json{{"err", "不能导出到当前数据库或其安全副本的文件: " + live.string()}}));
  EXPECT_EQ(program->invoke("db_import", {{"path", live.string()}}), (Json{{"err", "不能把当前正在使用的数据库导入给自己"}}));

  // Emptying the table makes the two states distinguishable: after the import the live store must
  // hold one note and the safety copy none.
  ASSERT_TRUE(exec(*program, "run", "DELETE FROM e2e_notes").contains("ok"));
  const Json imported = program->invoke("db_import", {{"path", backup.string()}});
  ASSERT_TRUE(imported.contains("ok")) << imported;
  // The answer names the live database that was replaced but gives the size of the backup that was
  // read.
  EXPECT_EQ(imported["ok"]["path"], live.string());
  EXPECT_EQ(imported["ok"]["sizeBytes"], fs::file_size(backup));
  // The query follows the import without another db_open, so the import has to leave a working
  // connection to the restored data.
  EXPECT_EQ(exec(*program, "query", "SELECT body FROM e2e_notes"), (Json{{"ok", {{"rows", {{{"body", "kept"}}}}}}}));
  // The .bak file holds the store as it was just before the import, after the DELETE, hence a
  // count of 0.
  EXPECT_EQ(sqlite3_cli(program->data_dir() / "tarnwick.sqlite.bak", "SELECT count(*) FROM e2e_notes;"), "0\n");
}

TEST(DatabaseFromThePage, ABackupThatIsNoFileIsRefusedAndTheWindowGoesOn) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  ASSERT_TRUE(program->invoke("db_open").contains("ok"));
  ASSERT_TRUE(exec(*program, "batch", "CREATE TABLE e2e_notes (body); INSERT INTO e2e_notes VALUES ('kept')").contains("ok"));
  // Opening a pipe waits for a writer: on the main thread that froze the window.
  const fs::path pipe = program->home() / "backup.sqlite";
  // A FIFO with no writer stands in for the backup. A plain blocking open for reading would not
  // return, so the file's type has to be checked without waiting on it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(program->invoke("db_import", {{"path", pipe.string()}}),
            (Json{{"err", "备份文件不是普通文件: " + pipe.string()}}));
  // A script that still gets an answer shows that the page was not blocked by the refused import.
  EXPECT_EQ(program->execute("return document.readyState;"), "complete");
  EXPECT_EQ(exec(*program, "query", "SELECT body FROM e2e_notes"), (Json{{"ok", {{"rows", {{{"body", "kept"}}}}}}}));
}

TEST(DatabaseFromThePage, ExportLeavesTheProgramsOwnFilesAlone) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  ASSERT_TRUE(program->invoke("db_open").contains("ok"));
  // The targets lie in different folders: the data folder, the webview's storage in it, the
  // runtime folder and the autostart folder.
  const fs::path own[] = {
      program->data_dir() / "agent-guide.md",
      program->data_dir() / "webview" / ".cookies",
      program->home() / "run" / "com.morvelan.tarnwick.lock",
      program->home() / "config" / "autostart" / "com.morvelan.tarnwick.desktop",
  };
  for (const fs::path& target : own) {
    EXPECT_EQ(program->invoke("db_export", {{"path", target.string()}}),
              (Json{{"err", "不能导出到程序自己的文件: " + target.string()}}));
  }
  // The autostart entry does not exist in a fresh home, so this shows that a path is refused
  // before its file exists and that the refusal does not create it.
  EXPECT_FALSE(fs::exists(own[3]));
  // The page can reach no file through a statement either.
  const fs::path elsewhere = program->home() / "elsewhere.sqlite";
  EXPECT_EQ(exec(*program, "run", "VACUUM INTO '" + elsewhere.string() + "'"), (Json{{"err", "authorization denied"}}));
  EXPECT_EQ(exec(*program, "run", "ATTACH '" + elsewhere.string() + "' AS other"), (Json{{"err", "not authorized"}}));
  EXPECT_FALSE(fs::exists(elsewhere));
  // The same path is accepted by db_export, so the two refusals above concern the statements and
  // not the location.
  EXPECT_TRUE(program->invoke("db_export", {{"path", elsewhere.string()}}).contains("ok"));
}

}  // namespace
}  // namespace e2e
