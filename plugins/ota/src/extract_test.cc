/*
 * Runs extract_bundle on small archives built in memory and checks both the error text and what is
 * left on disk. The fixture owns a temporary folder with one archive path and one target; unpack
 * overwrites the archive on each call but leaves the target as it is, so several tests remove the
 * target between runs to keep earlier output from hiding or faking a result. Messages are compared
 * whole where this program words them, and by prefix or substring where the system or libarchive
 * supplies the rest.
 */
#include "extract.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/tar_builder.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace ota {
namespace {

namespace fs = std::filesystem;
using testing::EntryKind;
using testing::make_tar_gz;
using test_support::read_text;
using testing::TarEntry;
using test_support::TempDir;
using test_support::write_text;

// Both defaults lie far above what the tests unpack, so a limit is reached only where a test
// passes its own.
constexpr std::uint64_t kBytes = 1 << 20;
constexpr std::uint64_t kEntries = 100;

class Extract : public ::testing::Test {
 protected:
  shell::Result<void> unpack(const std::vector<TarEntry>& entries, std::uint64_t max_bytes = kBytes,
                             std::uint64_t max_entries = kEntries) {
    write_text(archive_, make_tar_gz(entries));
    return extract_bundle(archive_, target_, max_bytes, max_entries);
  }

  // Must stay the first member: members are initialised in declaration order, and the two paths
  // below call dir_.path().
  TempDir dir_;
  fs::path archive_ = dir_.path() / "bundle.tar.gz";
  fs::path target_ = dir_.path() / "out";
};

// Besides plain files, this covers a root entry that is skipped, a file whose folders have no
// entries of their own (deep/er), a backslash that becomes a folder boundary (win), and an empty
// file, which must exist although no data is ever written to it.
TEST_F(Extract, UnpacksBelowTheTarget) {
  auto result = unpack({{"./", EntryKind::kFolder},
                        {"./index.html", EntryKind::kFile, "<html>"},
                        {"./assets/", EntryKind::kFolder},
                        {"./assets/app.js", EntryKind::kFile, "app()"},
                        {"deep/er/x.css", EntryKind::kFile, "x"},
                        {"win\\style.css", EntryKind::kFile, "w"},
                        {"empty.txt", EntryKind::kFile, ""}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_text(target_ / "index.html"), "<html>");
  EXPECT_EQ(read_text(target_ / "assets" / "app.js"), "app()");
  EXPECT_EQ(read_text(target_ / "deep" / "er" / "x.css"), "x");
  EXPECT_EQ(read_text(target_ / "win" / "style.css"), "w");
  EXPECT_TRUE(fs::is_regular_file(target_ / "empty.txt"));
}

TEST_F(Extract, LongNamesSurvive) {
  // The name has 7 + 180 + 1 + 123 = 311 characters, more than the 100-byte name and 155-byte
  // prefix of a ustar header can hold together. Each component stays below 255, the usual limit
  // for a single file name.
  const std::string long_name = "assets/" + std::string(180, 'a') + "/" + std::string(120, 'b') + ".js";
  ASSERT_TRUE(unpack({{"index.html", EntryKind::kFile, "i"}, {long_name, EntryKind::kFile, "long"}}));
  EXPECT_EQ(read_text(target_ / long_name), "long");
}

// The label only identifies the case in a failed check; the message is the complete expected error
// text.
struct Refused {
  const char* label;
  TarEntry entry;
  const char* message;
};

TEST_F(Extract, RefusesUnsafeEntriesBeforeWritingThem) {
  const Refused cases[] = {
      {"parent", {"../x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: ../x"},
      {"rooted", {"/etc/x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: /etc/x"},
      {"drive prefix", {"C:/x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: C:/x"},
      {"drive-relative", {"c:x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: c:x"},
      {"parent in the middle", {"a/../../x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: a/../../x"},
      {"backslash parent", {"a\\..\\..\\x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: a\\..\\..\\x"},
      {"backslash root", {"\\x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: \\x"},
      {"UNC", {"\\\\server\\share\\x", EntryKind::kFile, "x"}, "解压失败: bundle 含不安全路径: \\\\server\\share\\x"},
      {"no plain name", {"././", EntryKind::kFolder}, "解压失败: bundle 含不安全路径: ././"},
      {"symbolic link", {"link", EntryKind::kSymlink, "/etc/passwd"}, "解压失败: bundle 含非普通文件: link (symbolic link)"},
      {"hard link", {"hard", EntryKind::kHardLink, "index.html"}, "解压失败: bundle 含非普通文件: hard (hard link)"},
      {"fifo", {"pipe", EntryKind::kFifo}, "解压失败: bundle 含非普通文件: pipe (fifo)"},
  };
  for (const Refused& refused : cases) {
    // Each case starts without a target, so the listing below shows only what this run wrote.
    fs::remove_all(target_);
    // The good entry comes first, which proves that the refusal stops a run already in progress
    // and leaves earlier output in place.
    auto result = unpack({{"index.html", EntryKind::kFile, "i"}, refused.entry});
    ASSERT_FALSE(result) << refused.label;
    EXPECT_EQ(result.error().message, refused.message) << refused.label;
    // From the target folder, ../x would land exactly here.
    EXPECT_FALSE(fs::exists(dir_.path() / "x")) << refused.label;
    EXPECT_FALSE(fs::exists(fs::path("/etc/x"))) << refused.label;
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(target_)) written.push_back(entry.path());
    EXPECT_EQ(written, std::vector<fs::path>{target_ / "index.html"}) << refused.label;
  }
}

// Root, index page and eight folders make 10 entries, which a limit of 10 still admits; the
// eleventh is refused before its folder is created. With a limit of 0 the very first entry fails.
TEST_F(Extract, CountsEveryEntry) {
  std::vector<TarEntry> entries{{"./", EntryKind::kFolder}, {"index.html", EntryKind::kFile, "i"}};
  // Folders and the skipped root count like files.
  for (int i = 0; i < 8; ++i) entries.push_back({fmt::format("d{}/", i), EntryKind::kFolder});
  EXPECT_TRUE(unpack(entries, kBytes, 10));
  fs::remove_all(target_);
  entries.push_back({"one-more/", EntryKind::kFolder});
  auto result = unpack(entries, kBytes, 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "解压失败: bundle 文件数超过上限 10");
  EXPECT_FALSE(fs::exists(target_ / "one-more"));

  auto none_allowed = unpack({{"index.html", EntryKind::kFile, "i"}}, kBytes, 0);
  ASSERT_FALSE(none_allowed);
  EXPECT_EQ(none_allowed.error().message, "解压失败: bundle 文件数超过上限 0");
}

// The limit is inclusive: 5 + 5 = 10 bytes pass, while 5 + 6 = 11 fail on the second header, so
// that file is never opened.
TEST_F(Extract, SizeLimitIsCheckedBeforeTheEntryIsWritten) {
  EXPECT_TRUE(unpack({{"index.html", EntryKind::kFile, "12345"}, {"b", EntryKind::kFile, "12345"}}, 10));
  fs::remove_all(target_);
  auto result = unpack({{"index.html", EntryKind::kFile, "12345"}, {"big", EntryKind::kFile, "123456"}}, 10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "解压失败: bundle 解压后超过上限 10 字节");
  EXPECT_FALSE(fs::exists(target_ / "big"));
}

TEST_F(Extract, RequiresATopLevelIndexPage) {
  auto nested = unpack({{"dist/", EntryKind::kFolder}, {"dist/index.html", EntryKind::kFile, "i"}});
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "解压失败: bundle 缺少 index.html");
  fs::remove_all(target_);
  // A folder of the right name does not satisfy the check, which asks for a regular file.
  auto folder = unpack({{"index.html/", EntryKind::kFolder}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "解压失败: bundle 缺少 index.html");
}

TEST_F(Extract, RefusesWhatIsNotAGzippedTar) {
  write_text(archive_, "this is not gzip");
  auto garbage = extract_bundle(archive_, target_, kBytes, kEntries);
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message.starts_with("解压失败: 读取 tar 失败: ")) << garbage.error().message;

  std::string archive = make_tar_gz({{"index.html", EntryKind::kFile, std::string(5000, 'x')}});
  // Where half an archive breaks off, in a header or in file data, decides which message appears,
  // so only the common prefix is checked.
  write_text(archive_, archive.substr(0, archive.size() / 2));
  auto truncated = extract_bundle(archive_, target_, kBytes, kEntries);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().message.starts_with("解压失败: ")) << truncated.error().message;

  // An archive that cannot be opened fails before libarchive is involved; that error carries the
  // path instead of the extraction prefix.
  auto missing = extract_bundle(dir_.path() / "absent.tar.gz", target_, kBytes, kEntries);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("absent.tar.gz"), std::string::npos);
}

// The second entry passes every header check and fails only when write_file opens a path that is
// already a folder, hence the message naming the entry.
TEST_F(Extract, AFileWhereAFolderStandsFails) {
  auto result = unpack({{"index.html", EntryKind::kFile, "i"}, {"a/", EntryKind::kFolder}, {"a", EntryKind::kFile, "x"}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("解压失败: 解压 a 失败: ")) << result.error().message;
}

}  // namespace
}  // namespace ota
