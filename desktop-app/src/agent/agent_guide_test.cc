/*
 * Runs agent_setup_info against hosts whose data folders lie in a temporary directory, then checks
 * both the JSON it returns and the guide it leaves on disk. The program paths under /opt are made
 * up, since the call only derives the client's path from them. The first test takes the successful
 * path twice, the second passes a path that is not UTF-8, and the last breaks one step per case.
 */
#include "agent_guide.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "agent/agent_commands.h"
#include "test_support/temp_dir.h"
#include "test_support/text_file.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using test_support::read_text;

class AgentGuide : public ::testing::Test {
 protected:
  // Builds a host whose data folder has a space and non-ASCII letters in its path and does not
  // exist yet, so the call under test must create it. The empty callback shows that no event is
  // sent to the page.
  AgentHost host_in(const fs::path& install_dir) const {
    return {root_.path() / "应用 数据" / "com.morvelan.tarnwick", "1.2.55", install_dir / "tarnwick_desktop", nullptr};
  }

  test_support::TempDir root_;
};

TEST_F(AgentGuide, NamesTheClientBesideTheProgramAndWritesTheGuide) {
  const AgentHost host = host_in("/opt/Tarn wick 笔记");
  auto info = agent_setup_info(host);
  ASSERT_TRUE(info.ok()) << info.error().message;

  const std::string cli = "/opt/Tarn wick 笔记/tarnwick-cli";
  const std::string guide = (host.app_data_dir / "agent-guide.md").string();
  // Comparing the dumped text checks the key order as well as the values.
  EXPECT_EQ(info->dump(), shell::OrderedJson({{"cliPath", cli},
                                              {"guidePath", guide},
                                              {"prompt", "读一下这份说明，按它把 Tarnwick 接进来；遇到失败就停下问我：\n" + guide}})
                              .dump());

  const std::string text = read_text(guide);
  EXPECT_EQ(text, agent_guide_text(cli));
  // The blank lines and four-space indent make the path a Markdown code block, so its spaces and
  // letters are shown literally.
  EXPECT_NE(text.find("\n\n    " + cli + "\n\n"), std::string::npos);
  EXPECT_EQ(text.find("{cli}"), std::string::npos);
  EXPECT_NE(text.find("`<CLI>`"), std::string::npos);
  EXPECT_TRUE(text.starts_with("# 接入 Tarnwick\n"));
  EXPECT_NE(text.find("失败就停下来说明卡在哪一步、要我做什么，不要猜、不要绕。"), std::string::npos);
  // Each search starts where the previous heading was found, so the headings must appear in this
  // order.
  std::size_t at = 0;
  for (const char* heading : {"\n## 命令行在哪\n", "\n## 先确认通道能通\n", "\n## 怎么读写\n", "\n## 空间\n",
                              "\n## 重试与升级\n", "\n## 规矩\n"}) {
    const std::size_t found = text.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  for (const char* exit_code : {"- `0`", "- `3`", "- `5`", "- `6`"}) {
    EXPECT_NE(text.find(exit_code), std::string::npos) << exit_code;
  }
  EXPECT_NE(text.find("「请打开 Tarnwick → 设置 → 通用 → 本地 Agent 访问，打开开关」"), std::string::npos);

  // A second call rewrites the same guide (also over a stale one) and answers the same.
  std::ofstream(guide) << "stale";
  auto again = agent_setup_info(host);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->dump(), info->dump());
  EXPECT_EQ(read_text(guide), text);
  // The command leaves the channel alone.
  EXPECT_FALSE(fs::exists(host.app_data_dir / "agent.json"));
}

TEST_F(AgentGuide, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte 0xFF cannot occur in UTF-8, yet a Linux path may hold it; the JSON must carry U+FFFD
  // (EF BF BD) in its place.
  auto info = agent_setup_info(host_in("/opt/bad\xFFname"));
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ((*info)["cliPath"], "/opt/bad\xEF\xBF\xBDname/tarnwick-cli");
}

TEST_F(AgentGuide, FailsWithTheStepThatFailed) {
  struct Failure {
    const char* name;
    AgentHost host;
    std::string message_start;
  };
  // Two obstacles on disk: a plain file where a parent folder is needed, and a folder where the
  // guide would be written.
  fs::create_directories(root_.path() / "file-parent");
  std::ofstream(root_.path() / "file-parent" / "plain") << "x";
  fs::create_directories(root_.path() / "guide-taken" / "agent-guide.md");
  const fs::path exe = "/opt/tarnwick/tarnwick_desktop";
  // The bare name "tarnwick_desktop" has an empty parent path, which is a different failure from
  // having no path.
  const std::vector<Failure> failures = {
      {"no executable", {root_.path(), "1.2.55", "", nullptr}, "取可执行文件路径失败: "},
      {"no parent", {root_.path(), "1.2.55", "tarnwick_desktop", nullptr}, "可执行文件没有父目录"},
      {"no data folder", {"", "1.2.55", exe, nullptr}, "取应用数据目录失败: "},
      {"data folder under a file", {root_.path() / "file-parent" / "plain" / "app", "1.2.55", exe, nullptr},
       "创建数据目录失败: "},
      {"guide is a folder", {root_.path() / "guide-taken", "1.2.55", exe, nullptr}, "写入接入说明失败: "},
  };
  for (const auto& f : failures) {
    auto info = agent_setup_info(f.host);
    ASSERT_FALSE(info.ok()) << f.name;
    // Only the start is compared, so the detail after the colon may vary.
    EXPECT_TRUE(info.error().message.starts_with(f.message_start)) << f.name << ": " << info.error().message;
  }
}

}  // namespace
}  // namespace tarnwick
