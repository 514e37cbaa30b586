/*
 * Writes real files in temporary folders and checks their content, permission bits, leftovers and
 * error texts. The write tests run once for each listed set of options, and keep_owner_only has a
 * test of its own.
 */
#include "shell/whole_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type bits: a regular file's 0100600 becomes 0600.
  return info.st_mode & 0777;
}

struct WriteCase {
  const char* name;
  WholeFileOptions options;
};

class WholeFileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(WholeFileWrite, ReplacesAnOlderWiderFileAndLeavesNoTemporary) {
  test_support::TempDir dir;
  const fs::path path = dir.path() / "state.json";
  // The old text is longer than "new", so a missing truncation would leave a tail behind.
  test_support::write_text(path, "an older and longer content");
  ::chmod(path.c_str(), 0644);

  ASSERT_TRUE(write_whole_file(path, "new", GetParam().options));

  EXPECT_EQ(test_support::read_text(path), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "state.json.tmp"));
  // In place, the 0644 is the old file's mode. A durable write makes a new file, whose mode is
  // 0666 less the umask: 022 gives 0644 too.
  if (GetParam().options.owner_only) {
    EXPECT_EQ(mode_of(path), 0600u);
  } else {
    EXPECT_EQ(mode_of(path), 0644u);  // an existing file keeps its mode
  }
}

TEST_P(WholeFileWrite, ANewOwnerOnlyFileIsNeverWiderThanTheOwner) {
  test_support::TempDir dir;
  const fs::path path = dir.path() / "agent.json";
  WholeFileOptions options = GetParam().options;
  // Switched on for each case, so here the cases differ only in being durable or not.
  options.owner_only = true;
  ASSERT_TRUE(write_whole_file(path, "{}", options));
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_P(WholeFileWrite, AMissingFolderFailsNamingTheFile) {
  test_support::TempDir dir;
  // Nothing creates the parent folder, so the open inside the write fails.
  const fs::path path = dir.path() / "missing" / "state.json";
  auto written = write_whole_file(path, "x", GetParam().options);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ErrorCode::kIo);
  // A durable write fails on "state.json.tmp", but that name still contains the requested path, so
  // one check fits both ways.
  EXPECT_NE(written.error().message.find(path.string()), std::string::npos) << written.error().message;
  EXPECT_NE(written.error().message.find("No such file or directory"), std::string::npos) << written.error().message;
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Options, WholeFileWrite,
                         testing::Values(WriteCase{"InPlace", {}}, WriteCase{"OwnerOnly", {.owner_only = true}},
                                         WriteCase{"Durable", {.durable = true}},
                                         WriteCase{"DurableOwnerOnly", {.owner_only = true, .durable = true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeFile, KeepOwnerOnlyCreatesAMissingFileAndNarrowsAnExistingOne) {
  test_support::TempDir dir;
  const fs::path created = dir.path() / "cookies";
  ASSERT_TRUE(keep_owner_only(created));
  EXPECT_EQ(test_support::read_text(created), "");
  EXPECT_EQ(mode_of(created), 0600u);

  const fs::path existing = dir.path() / "jar";
  // The text shows that narrowing 0666 to 0600 does not empty the file.
  test_support::write_text(existing, "kept");
  ::chmod(existing.c_str(), 0666);
  ASSERT_TRUE(keep_owner_only(existing));
  EXPECT_EQ(test_support::read_text(existing), "kept");
  EXPECT_EQ(mode_of(existing), 0600u);
}

}  // namespace
}  // namespace shell
