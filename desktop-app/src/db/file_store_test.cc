/*
 * Exercises opening, exporting and importing the database file against real files in a temporary
 * folder. The tests write through the store's own SQL calls and read the results either the same
 * way or with the sqlite3 command-line tool, which sees what is really on disk. Failures are
 * matched by message, since the message tells which step refused. Tests of a refusal often also
 * check that the live data, and the safety copy or its absence, stayed as they were.
 */
#include "db/file_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "db/sql_bridge.h"
#include "test_support.h"
#include "test_support/sqlite3_cli.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::answer_text;
using testing::exec;
using testing::must_run;
using testing::query_rows;
using test_support::sqlite3_cli;
using test_support::write_text;

// A success becomes the text "(succeeded)", so a test that expected an error fails with a readable
// comparison rather than by reading an error that is not there.
template <class T>
std::string error_of(const shell::Result<T>& result) {
  return result.ok() ? std::string("(succeeded)") : result.error().message;
}

// The connection member is declared after the folder, so it is destroyed first and the database is
// closed before the temporary folder goes away.
class FileStoreTest : public ::testing::Test {
 protected:
  fs::path app_data() const { return folder_.path() / "data" / "com.morvelan.tarnwick"; }
  fs::path live() const { return app_data() / "tarnwick.sqlite"; }
  fs::path safety_copy() const { return app_data() / "tarnwick.sqlite.bak"; }

  // The program's files as the dispatcher names them, with the instance
  // files and the autostart entry outside the data folder.
  ProgramFiles program() const {
    return {app_data(), {app_data(), app_data() / "webview"},
            {folder_.path() / "run" / "app.lock", folder_.path() / "run" / "app.sock",
             folder_.path() / "config" / "autostart" / "app.desktop"}};
  }

  // A failed ASSERT here leaves this helper, not the calling test; the test goes on and fails at
  // its next use of the store.
  void open_store() {
    auto opened = db_open(app_data(), db_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  // Opens the store and gives it a table of notes holding `note`.
  void write_note(const std::string& note) {
    // Opening again on each call replaces the connection, so a second call also ends a transaction
    // left open. The table is made only if missing, so earlier notes stay.
    open_store();
    must_run(db_, "batch", "CREATE TABLE IF NOT EXISTS notes (body TEXT)");
    must_run(db_, "run", "INSERT INTO notes VALUES (?)", shell::Json::array({note}).dump());
  }

  // Joins the notes with a bar, as in "first|second". An error comes back in parentheses, so it
  // shows up in the comparison instead of stopping the test.
  std::string notes() {
    auto answer = exec(db_, "query", "SELECT group_concat(body, '|') AS all_notes FROM notes");
    if (!answer) return "(" + answer.error().message + ")";
    const shell::Json value = shell::Json::parse(*answer)["rows"][0]["all_notes"];
    // group_concat over an empty table gives NULL, not an empty string.
    return value.is_null() ? "" : value.get<std::string>();
  }

  // A database file elsewhere, as a backup chosen by the user.
  fs::path make_backup(const std::string& name, const std::string& note, int user_version = 24) {
    const fs::path path = folder_.path() / name;
    // The note stands in double quotes, which SQLite reads as a string when no column has that
    // name; a note must therefore contain no double quote and not be the name of a column.
    const std::string out = sqlite3_cli(path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES (\"" +
                                                   note + "\"); PRAGMA user_version = " +
                                                   std::to_string(user_version) + ";");
    // These statements print nothing when they succeed, so output here means the backup was not
    // built as intended.
    EXPECT_EQ(out, "") << name;
    return path;
  }

  test_support::TempDir folder_;
  Db db_;
};

TEST_F(FileStoreTest, InfoOnAFirstStartCreatesTheFolderButNotTheDatabase) {
  const auto info = db_info(app_data());
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->path, live().string());
  // A missing file is reported as 0 bytes rather than as an error.
  EXPECT_EQ(info->size_bytes, 0u);
  EXPECT_TRUE(fs::is_directory(app_data()));
  EXPECT_FALSE(fs::exists(live()));
}

TEST_F(FileStoreTest, FileInfoIsWrittenPathFirst) {
  EXPECT_EQ(to_json(DbFileInfo{"/x/tarnwick.sqlite", 8192}).dump(), R"({"path":"/x/tarnwick.sqlite","sizeBytes":8192})");
  // The largest unsigned 64-bit number must come out whole: a signed conversion would print -1,
  // and a floating-point one would round it.
  EXPECT_EQ(to_json(DbFileInfo{"/x", 18446744073709551615u}).dump(), R"({"path":"/x","sizeBytes":18446744073709551615})");
}

TEST_F(FileStoreTest, PathBytesThatAreNotUtf8AreReplaced) {
  // A lone E9 byte is not valid UTF-8. The answer carries the replacement character, EF BF BD, in
  // its place, while the folder on disk keeps the original byte.
  const fs::path odd = folder_.path() / "caf\xE9";
  const auto info = db_info(odd);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->path, (folder_.path() / "caf\xEF\xBF\xBD" / "tarnwick.sqlite").string());
}

TEST_F(FileStoreTest, AFolderThatCannotBeMadeIsReported) {
  // A plain file named "data" stands where a parent folder is needed, so creating the folders
  // fails before SQLite is involved. Info and open share that step and so its message.
  write_text(folder_.path() / "data", "a file where the folder should be");
  const auto info = db_info(app_data());
  EXPECT_EQ(error_of(info).rfind("创建数据目录失败: ", 0), 0u) << error_of(info);
  const auto opened = db_open(app_data(), db_);
  EXPECT_EQ(error_of(opened).rfind("创建数据目录失败: ", 0), 0u) << error_of(opened);
}

TEST_F(FileStoreTest, OpenCreatesTheFileAndAnswersItsSize) {
  const auto opened = db_open(app_data(), db_);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened->path, live().string());
  EXPECT_TRUE(fs::exists(live()));
  must_run(db_, "batch", "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  // The second opening runs after a table was written, so its size answer has something to
  // measure, and the row must still be there through the new connection.
  const auto again = db_open(app_data(), db_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->size_bytes, fs::file_size(live()));
  EXPECT_GT(again->size_bytes, 0u);
  EXPECT_EQ(query_rows(db_, "SELECT x FROM t"), shell::Json::parse(R"([{"x":1}])"));
  // SQLite reports NORMAL as 1. The setting belongs to a connection and is not stored in the file,
  // so it has to be made again on opening, as this reading after the second opening shows.
  EXPECT_EQ(query_rows(db_, "PRAGMA synchronous"), shell::Json::parse(R"([{"synchronous":1}])"));
}

TEST_F(FileStoreTest, OpenOfSomethingThatIsNotADatabaseFileFails) {
  // A folder at the database's own path lets the data folder step pass and makes the open itself
  // fail.
  fs::create_directories(live());
  const auto opened = db_open(app_data(), db_);
  EXPECT_EQ(error_of(opened).rfind("打开数据库失败: ", 0), 0u) << error_of(opened);
}

TEST_F(FileStoreTest, OpenRollsBackATransactionLeftOpen) {
  write_note("kept");
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  must_run(db_, "run", "INSERT INTO notes VALUES ('unfinished')");
  // Opening takes the old connection out and closes it, and closing rolls its transaction back, so
  // the unfinished row never reaches the file.
  open_store();
  EXPECT_EQ(notes(), "kept");
  // The new connection starts outside any transaction.
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  ASSERT_TRUE(db_tx(db_, "commit").ok());
}

TEST_F(FileStoreTest, OpenEndsALargeTransactionLeftOpenBeforeReadingTheFile) {
  write_note("kept");
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  // More than the page cache holds, so the old connection spills to the file
  // and locks out every reader until it ends.
  must_run(db_, "run",
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
           "INSERT INTO notes SELECT hex(randomblob(1000)) FROM n");
  // This succeeds because the old connection is closed before the new one first touches the file.
  // In the other order the new one would wait on a lock held by its own program.
  open_store();
  EXPECT_EQ(notes(), "kept");
}

TEST_F(FileStoreTest, AWriteWaitsForAnotherProgramsBriefLock) {
  write_note("kept");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(live().c_str(), &other), SQLITE_OK);
  // The lock is taken before the thread starts, so the write below meets it. It lasts 300 ms, well
  // inside the 2000 ms for which the live connection keeps trying.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  must_run(db_, "run", "INSERT INTO notes VALUES ('after the lock')");
  // The other connection may be closed only after the thread has finished using it.
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(notes(), "kept|after the lock");
}

TEST_F(FileStoreTest, ExportBeforeOpenIsRefused) {
  // The target would be acceptable, so the message shows that the missing connection is what stops
  // the export.
  EXPECT_EQ(error_of(db_export(db_, program(), (folder_.path() / "b.sqlite").string())), "数据库尚未打开");
}

TEST_F(FileStoreTest, ExportWritesACompleteCopyThatTheSqliteToolAccepts) {
  write_note("first");
  must_run(db_, "batch", "PRAGMA user_version = 24");
  // Neither folder exists yet; the export has to create both levels.
  const fs::path target = folder_.path() / "new" / "nested" / "backup.sqlite";
  const auto exported = db_export(db_, program(), target.string());
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  EXPECT_EQ(exported->path, target.string());
  EXPECT_EQ(exported->size_bytes, fs::file_size(target));
  // The tool opens the copy as an independent reader. The schema version must travel with the
  // rows, because a later import checks it.
  EXPECT_EQ(sqlite3_cli(target, "PRAGMA quick_check; PRAGMA user_version; SELECT body FROM notes;"),
            "ok\n24\nfirst\n");
  // The live connection goes on working.
  must_run(db_, "run", "INSERT INTO notes VALUES ('second')");
  EXPECT_EQ(notes(), "first|second");
}

TEST_F(FileStoreTest, ExportReplacesAnExistingFile) {
  write_note("fresh");
  const fs::path target = folder_.path() / "backup.sqlite";
  // VACUUM INTO refuses a target that already has content, so the export has to remove the old
  // file first.
  write_text(target, "an older backup");
  const auto exported = db_export(db_, program(), target.string());
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  EXPECT_EQ(sqlite3_cli(target, "SELECT body FROM notes;"), "fresh\n");
}

TEST_F(FileStoreTest, ExportErrors) {
  write_note("n");
  const fs::path folder_target = folder_.path() / "a-folder";
  // The inner folder is there to show that the export does not empty a folder it was pointed at.
  fs::create_directories(folder_target / "inside");
  EXPECT_EQ(error_of(db_export(db_, program(), folder_target.string())).rfind("覆盖旧备份失败: ", 0), 0u);
  EXPECT_TRUE(fs::exists(folder_target / "inside"));

  write_text(folder_.path() / "plain-file", "x");
  // The parent of this target is a plain file, so the failure comes from creating folders, after
  // the checks on the target have passed.
  const auto under_file = db_export(db_, program(), (folder_.path() / "plain-file" / "b.sqlite").string());
  EXPECT_EQ(error_of(under_file).rfind("创建备份目录失败: ", 0), 0u) << error_of(under_file);

  EXPECT_EQ(error_of(db_export(db_, program(), "")), "导出失败: 路径为空");

  // SQLite does not run VACUUM inside a transaction. The target itself is fine, so this error
  // comes from the statement and carries the general export prefix.
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  const auto inside_tx = db_export(db_, program(), (folder_.path() / "tx.sqlite").string());
  EXPECT_EQ(error_of(inside_tx).rfind("导出失败: ", 0), 0u) << error_of(inside_tx);
}

TEST_F(FileStoreTest, ExportRefusesTheStoresOwnFilesUnderAnyName) {
  write_note("precious");
  write_text(safety_copy(), "the last import's safety copy");
  fs::create_symlink(live(), folder_.path() / "link.sqlite");
  fs::create_hard_link(live(), folder_.path() / "hard.sqlite");
  fs::create_directory_symlink(app_data(), folder_.path() / "data-link");
  // The list reaches the same files by dot segments, a symbolic link, a hard link and a linked
  // folder. Side files that do not exist are recognised by their resolved names. These paths also
  // lie in the program's folder or lead there, but the database check runs first, which is why one
  // message fits them.
  const fs::path targets[] = {
      live(),
      app_data() / ".." / "com.morvelan.tarnwick" / "tarnwick.sqlite",
      folder_.path() / "link.sqlite",
      folder_.path() / "hard.sqlite",
      folder_.path() / "data-link" / "tarnwick.sqlite",
      fs::path(live().string() + "-journal"),
      folder_.path() / "data-link" / "tarnwick.sqlite-wal",
      fs::path(live().string() + "-shm"),
      safety_copy(),
  };
  for (const fs::path& target : targets) {
    const auto exported = db_export(db_, program(), target.string());
    EXPECT_EQ(error_of(exported), "不能导出到当前数据库或其安全副本的文件: " + target.string());
  }
  // Had an export removed or replaced the live file, this row would have gone to a file no longer
  // at that path, and the reopened store would not show it.
  must_run(db_, "run", "INSERT INTO notes VALUES ('later')");
  open_store();
  EXPECT_EQ(notes(), "precious|later");
  // The safety copy was written as plain text, so the tool must still fail to read it. An "ok"
  // would mean that an export had put a database there.
  EXPECT_EQ(sqlite3_cli(safety_copy(), "PRAGMA quick_check;").find("ok"), std::string::npos);
}

TEST_F(FileStoreTest, ExportRefusesTheProgramsOwnFilesAndFolders) {
  write_note("n");
  // These files really exist, so an export that got past the check would delete them as an old
  // backup; their text is compared afterwards.
  const std::vector<fs::path> existing = {
      app_data() / ".window-state.json", app_data() / "agent-guide.md", app_data() / "agent.json",
      app_data() / "ota" / "state.json", app_data() / "ota" / "store.lock", app_data() / "webview" / ".cookies",
      folder_.path() / "run" / "app.lock", folder_.path() / "config" / "autostart" / "app.desktop",
  };
  for (const fs::path& file : existing) write_text(file, "the program's own " + file.filename().string());
  fs::create_directory_symlink(app_data(), folder_.path() / "data-link");
  fs::create_symlink(app_data() / "agent.json", folder_.path() / "agent-link.json");

  std::vector<fs::path> targets = existing;
  targets.insert(targets.end(), {
      app_data() / "new" / "nested" / "b.sqlite",      // a folder not made yet
      app_data() / "ota" / ".." / "b.sqlite",
      folder_.path() / "data-link" / "agent.json",     // the folder by a link
      folder_.path() / "agent-link.json",              // a file by a link
      folder_.path() / "run" / "app.sock",             // not there now: recognised by its name
  });
  // These targets avoid the database's own files, so they pass that first check and are stopped by
  // the one for the program's files and folders.
  for (const fs::path& target : targets) {
    EXPECT_EQ(error_of(db_export(db_, program(), target.string())), "不能导出到程序自己的文件: " + target.string());
  }
  for (const fs::path& file : existing) {
    EXPECT_EQ(test_support::read_text(file), "the program's own " + file.filename().string()) << file;
  }
  // The refusal comes before parent folders are created, so a refused export leaves no empty
  // folders behind.
  EXPECT_FALSE(fs::exists(app_data() / "new"));
  EXPECT_FALSE(fs::exists(folder_.path() / "run" / "app.sock"));
  // Beside the folder is fine.
  EXPECT_TRUE(db_export(db_, program(), (folder_.path() / "data" / "backup.sqlite").string()).ok());
}

TEST_F(FileStoreTest, ExportRefusesNamesThatWouldLandElsewhere) {
  write_note("n");
  const fs::path cwd = fs::current_path();
  // With the temporary folder as working directory, a relative name that slipped through would
  // leave its file where the count at the end finds it.
  fs::current_path(folder_.path());
  // The length 5 is given because a string built from the bare literal would stop at the NUL. A
  // system call would see only "b.sqlite" and write there.
  const std::string with_nul = (folder_.path() / "b.sqlite").string() + std::string("\0.txt", 5);
  const std::pair<std::string, std::string> cases[] = {
      {with_nul, "导出失败: 路径含有 NUL 字符"},
      {"backup.sqlite", "导出失败: 路径不是绝对路径: backup.sqlite"},
      {"file:backup.sqlite?mode=memory", "导出失败: 路径不是绝对路径: file:backup.sqlite?mode=memory"},
      {"./sub/b.sqlite", "导出失败: 路径不是绝对路径: ./sub/b.sqlite"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(error_of(db_export(db_, program(), path)), error);
  fs::current_path(cwd);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);  // "data" only
}

TEST_F(FileStoreTest, ImportReplacesTheLiveFileAndKeepsTheOldOneAsSafetyCopy) {
  write_note("before import");
  // Version 12 differs from the default 24, so the reading after the import proves that the number
  // came from the backup.
  const fs::path backup = make_backup("chosen.sqlite", "from backup", 12);
  const auto imported = db_import(app_data(), db_, backup.string());
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  EXPECT_EQ(imported->path, live().string());
  // The copy is made page by page and so has the backup's size, unlike a rebuilt file, which could
  // be smaller.
  EXPECT_EQ(imported->size_bytes, fs::file_size(backup));
  EXPECT_EQ(notes(), "from backup");
  EXPECT_EQ(query_rows(db_, "PRAGMA user_version"), shell::Json::parse(R"([{"user_version":12}])"));
  // This row goes to the live file after the swap. The safety copy and the chosen backup are read
  // next and must not contain it.
  must_run(db_, "run", "INSERT INTO notes VALUES ('written after')");
  EXPECT_EQ(notes(), "from backup|written after");
  EXPECT_EQ(sqlite3_cli(safety_copy(), "PRAGMA quick_check; SELECT body FROM notes;"), "ok\nbefore import\n");
  EXPECT_EQ(sqlite3_cli(backup, "SELECT body FROM notes;"), "from backup\n");
  EXPECT_FALSE(fs::exists(live().string() + ".importing"));
}

TEST_F(FileStoreTest, ImportAcceptsEverySchemaVersionUpToTheSupportedOne) {
  // 24 is the limit itself. 0 is what a database has when no version was set, and a negative
  // number passes because the check refuses only versions above the limit.
  for (int version : {24, 1, 0, -3}) {
    write_note("live");
    // Adding 10 keeps the minus sign out of the file name: -3 gives "v7.sqlite". The names differ,
    // so CREATE TABLE starts from a new file in each round.
    const fs::path backup = make_backup("v" + std::to_string(version + 10) + ".sqlite", "old", version);
    const auto imported = db_import(app_data(), db_, backup.string());
    EXPECT_TRUE(imported.ok()) << version << ": " << error_of(imported);
  }
}

TEST_F(FileStoreTest, ImportOfTheSafetyCopyItselfBringsItsDataBack) {
  write_note("original");
  ASSERT_TRUE(db_import(app_data(), db_, make_backup("b.sqlite", "imported").string()).ok());
  // After the first import the live file holds "imported" and the safety copy "original". The
  // second import stages the safety copy before overwriting it with the live file, so the two swap
  // contents. Without staging, "original" would be lost.
  const auto undone = db_import(app_data(), db_, safety_copy().string());
  ASSERT_TRUE(undone.ok()) << undone.error().message;
  EXPECT_EQ(notes(), "original");
  EXPECT_EQ(sqlite3_cli(safety_copy(), "SELECT body FROM notes;"), "imported\n");
}

TEST_F(FileStoreTest, ImportOfAReadOnlyBackupGivesAWritableDatabase) {
  write_note("live");
  const fs::path backup = make_backup("ro.sqlite", "read only");
  // Nobody may write the backup now. The import writes its own new file, so this mode must not
  // carry over to the live database.
  fs::permissions(backup, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(db_import(app_data(), db_, backup.string()).ok());
  EXPECT_NE(fs::status(live()).permissions() & fs::perms::owner_write, fs::perms::none);
  must_run(db_, "run", "INSERT INTO notes VALUES ('more')");
  EXPECT_EQ(notes(), "read only|more");
}

TEST_F(FileStoreTest, ImportRollsBackATransactionLeftOpen) {
  write_note("live");
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  must_run(db_, "run", "INSERT INTO notes VALUES ('unfinished')");
  ASSERT_TRUE(db_import(app_data(), db_, make_backup("b.sqlite", "backup").string()).ok());
  // The safety copy is made after the old connection is closed, so it holds the state after the
  // rollback, without the unfinished row.
  EXPECT_EQ(sqlite3_cli(safety_copy(), "SELECT body FROM notes;"), "live\n");
  // Beginning a transaction would fail if the store still had one open.
  ASSERT_TRUE(db_tx(db_, "begin").ok());
  ASSERT_TRUE(db_tx(db_, "rollback").ok());
}

TEST_F(FileStoreTest, ImportOnAStoreNeverOpenedOpensIt) {
  // Neither the data folder nor a live file exists yet. The import creates the folder, has nothing
  // to save as a safety copy, and stores a connection although there was none before.
  const auto imported = db_import(app_data(), db_, make_backup("b.sqlite", "first data").string());
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  EXPECT_EQ(notes(), "first data");
  EXPECT_FALSE(fs::exists(safety_copy()));
}

TEST_F(FileStoreTest, ImportRefusesTheLiveFileUnderAnyName) {
  write_note("live");
  fs::create_symlink(live(), folder_.path() / "link.sqlite");
  fs::create_hard_link(live(), folder_.path() / "hard.sqlite");
  // The hard link has an unrelated name that no path resolution would lead back to the live file;
  // it is recognised by comparing the files on disk.
  const fs::path names[] = {live(), app_data() / "." / "tarnwick.sqlite", folder_.path() / "link.sqlite",
                            folder_.path() / "hard.sqlite"};
  for (const fs::path& name : names) {
    EXPECT_EQ(error_of(db_import(app_data(), db_, name.string())), "不能把当前正在使用的数据库导入给自己")
        << name;
  }
  EXPECT_EQ(notes(), "live");
  // The refusal comes before the step that writes a safety copy.
  EXPECT_FALSE(fs::exists(safety_copy()));
}

TEST_F(FileStoreTest, ImportRefusesBadBackupsAndChangesNothing) {
  write_note("live");
  const fs::path text_file = folder_.path() / "notes.sqlite";
  // The text is long enough to be read as a database header but does not match one. SQLite reads a
  // file only when it needs to, so the failure appears at the copying step, under the check's
  // message, and not at the open.
  write_text(text_file, std::string(4096, 'x'));
  const fs::path empty_folder = folder_.path() / "folder.sqlite";
  fs::create_directories(empty_folder);
  // One version above the limit is the smallest that must be refused.
  const fs::path newer = make_backup("newer.sqlite", "from the future", 25);
  const fs::path missing = folder_.path() / "missing.sqlite";

  struct Case {
    fs::path path;
    std::string error_start;
  };
  const Case cases[] = {
      {missing, "备份文件不存在: " + missing.string()},
      {text_file, "备份校验失败: file is not a database"},
      {empty_folder, "备份文件不是普通文件: " + empty_folder.string()},
      {newer, "备份来自更新的版本（schema 25 > 24），请先升级客户端"},
  };
  for (const Case& c : cases) {
    const auto imported = db_import(app_data(), db_, c.path.string());
    // Only the start is compared, so text that SQLite may add after it does not matter.
    EXPECT_EQ(error_of(imported).substr(0, c.error_start.size()), c.error_start) << c.path;
  }
  EXPECT_EQ(notes(), "live");
  EXPECT_FALSE(fs::exists(safety_copy()));
}

// A WAL-mode database whose rows are still in its -wal file: the writer
// stays open, as a program that is running (or was killed) leaves it.
class WalBackup {
 public:
  // Turning automatic checkpoints off keeps SQLite from moving the rows into the main file. The
  // connection has to stay open as well, since closing the last one would checkpoint and remove
  // the -wal file.
  explicit WalBackup(const fs::path& path) {
    sqlite3_open(path.c_str(), &writer_);
    sqlite3_exec(writer_,
                 "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                 "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('only in the wal');"
                 "PRAGMA user_version = 20;",
                 nullptr, nullptr, nullptr);
  }
  ~WalBackup() { sqlite3_close(writer_); }

 private:
  sqlite3* writer_ = nullptr;
};

TEST_F(FileStoreTest, ImportOfAWalModeBackupInstallsWhatItsChecksRead) {
  write_note("live");
  const fs::path backup = folder_.path() / "wal.sqlite";
  const WalBackup writer(backup);
  // Without this the test could pass on a backup whose main file already held the rows.
  ASSERT_GT(fs::file_size(backup.string() + "-wal"), 0u);
  const auto imported = db_import(app_data(), db_, backup.string());
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  EXPECT_EQ(notes(), "only in the wal");
  EXPECT_EQ(query_rows(db_, "PRAGMA user_version"), shell::Json::parse(R"([{"user_version":20}])"));
  // The size is compared with the live file, because the backup's main file does not hold the rows
  // that were installed.
  EXPECT_EQ(imported->size_bytes, fs::file_size(live()));
  EXPECT_FALSE(fs::exists(live().string() + ".importing"));
}

TEST_F(FileStoreTest, ImportRefusesABackupWhoseSideFilesCannotBeRead) {
  write_note("live");
  const fs::path backup = folder_.path() / "wal.sqlite";
  // The tool prints "wal" for the mode change. The mode is recorded in the file, so the next
  // connection will look for a -wal file even though the tool has closed.
  EXPECT_EQ(sqlite3_cli(backup, "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT);"), "wal\n");
  fs::create_directories(backup.string() + "-wal");  // what SQLite must read is no file
  const std::string error = error_of(db_import(app_data(), db_, backup.string()));
  // Either step may be the first to need the -wal file, so both messages count as a refusal.
  EXPECT_TRUE(error.starts_with("打开备份失败: ") || error.starts_with("备份校验失败: ")) << error;
  EXPECT_EQ(notes(), "live");
  EXPECT_FALSE(fs::exists(safety_copy()));
}

TEST_F(FileStoreTest, ImportRefusesAnythingButARegularFileWithoutOpeningIt) {
  write_note("live");
  const fs::path pipe = folder_.path() / "pipe.sqlite";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, folder_.path() / "pipe-link.sqlite");
  const fs::path regular = make_backup("regular.sqlite", "through a link");
  fs::create_symlink(regular, folder_.path() / "regular-link.sqlite");
  // Opening the pipe for reading would wait for a writer for ever.
  for (const fs::path& path : {pipe, folder_.path() / "pipe-link.sqlite", fs::path("/dev/null")}) {
    EXPECT_EQ(error_of(db_import(app_data(), db_, path.string())), "备份文件不是普通文件: " + path.string());
  }
  EXPECT_EQ(notes(), "live");
  ASSERT_TRUE(db_import(app_data(), db_, (folder_.path() / "regular-link.sqlite").string()).ok());
  EXPECT_EQ(notes(), "through a link");
}

TEST_F(FileStoreTest, ImportRefusesACorruptBackup) {
  write_note("live");
  const fs::path backup = folder_.path() / "corrupt.sqlite";
  // Rows of 100 characters plus an index on them spread over many pages, so the overwritten range
  // below falls on pages in use.
  sqlite3_cli(backup,
              "CREATE TABLE t (x); CREATE INDEX tx ON t (x);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
              " INSERT INTO t SELECT printf(\"%0100d\", i) FROM n;");
  // Scribble over the pages after the first, keeping the header sound.
  {
    std::fstream file(backup, std::ios::in | std::ios::out | std::ios::binary);
    // With 4096-byte pages this starts at byte 12288, the fourth page, and the four pages of
    // garbage end before byte 28672.
    file.seekp(4096 * 3);
    const std::string garbage(4096 * 4, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string error = error_of(db_import(app_data(), db_, backup.string()));
  // Damage can show up as a report from quick_check or as an error while copying or checking. Both
  // are refusals, with different messages.
  const bool refused = error.rfind("备份文件不是完整的 SQLite 数据库: ", 0) == 0 || error.rfind("备份校验失败: ", 0) == 0;
  EXPECT_TRUE(refused) << error;
  EXPECT_EQ(notes(), "live");
}

TEST_F(FileStoreTest, AFailedImportLeavesTheStoreOpenOnItsData) {
  write_note("live data");
  // The safety copy cannot be written where a folder stands.
  fs::create_directories(safety_copy() / "blocker");
  const auto imported = db_import(app_data(), db_, make_backup("b.sqlite", "backup").string());
  // The copy of the live file fails after the store's connection has been taken out and closed, so
  // the import has to open the live file again before it returns.
  EXPECT_EQ(error_of(imported).rfind("备份当前数据库失败: ", 0), 0u) << error_of(imported);
  EXPECT_EQ(notes(), "live data");
  // A write shows that the reopened connection is a full one and not merely readable.
  must_run(db_, "run", "INSERT INTO notes VALUES ('still writable')");
  EXPECT_EQ(notes(), "live data|still writable");
  // The staged copy is removed on the failure path too, when the object that owns its name goes
  // out of scope.
  EXPECT_FALSE(fs::exists(live().string() + ".importing"));
}

}  // namespace
}  // namespace tarnwick
