/*
 * Writes a Markdown guide that tells an agent how to connect, and returns what the user needs to
 * hand it over: the client's path, the guide's path and a prompt naming the guide.
 * agent_setup_info derives the client's path from the running executable, agent_guide_text puts it
 * into the template, and the result is saved in the application data folder. Each failure returns
 * before the prompt is built, so a prompt never names a guide that couldn't be written.
 */
#include "agent_guide.h"

#include <filesystem>
#include <system_error>

#include "agent/agent_commands.h"
#include "shell/utf8.h"
#include "shell/whole_file.h"

namespace tarnwick {
namespace {

constexpr std::string_view kPlaceholder = "{cli}";

// Only "{cli}" is replaced; "<CLI>" stays as written, and the text itself explains that it stands
// for the path. The exit codes described must agree with the client's exit_codes.h.
constexpr std::string_view kGuideTemplate = R"(# 接入 Tarnwick

你被叫来把这台电脑上的 Tarnwick 笔记接进来。请按顺序做下面的步骤，每一步都要真的运行，不要只是描述。失败就停下来说明卡在哪一步、要我做什么，不要猜、不要绕。

## 命令行在哪

    {cli}

下文的 `<CLI>` 指的就是上面这个路径。路径里可能有空格，在 shell 里要整个加上引号：`"<CLI>"`。

## 先确认通道能通

    "<CLI>" status --json

按退出码分支：

- `0`：通道是通的，继续往下。
- `3`：Tarnwick 没有在运行，或者本地 Agent 访问的开关没打开。停下来告诉我：「请打开 Tarnwick → 设置 → 通用 → 本地 Agent 访问，打开开关」。不要自己去启动程序，也不要自己去打开数据库。
- `5`：token 失效了（程序重启过）。请我重启 Tarnwick，然后再试一次。
- `6`：命令行和程序的版本不一致（通常是用了一份旧的副本）。停下来，请我改用安装目录里的那个 tarnwick-cli。
- 其他：把标准错误的内容原样贴给我。

## 怎么读写

- 找：`"<CLI>" search "<关键词>" --json`，每条命中带 `noteId` 和 `blockId`。
- 读：`"<CLI>" read <noteId>`，得到带 blockId 锚点的文字大纲；加 `--json` 得到完整的 block 树。
- 写：`"<CLI>" append <noteId> --text "..."`。只能追加：不能修改，也不能删除。
- 我贴给你的 `noteId`（从笔记的「笔记信息」面板里复制的）可以直接用。
- `"<CLI>" skill` 会输出一份技能文档，你可以把它存进自己的技能目录。
- 能做哪些事以 `"<CLI>" status --json` 里的 `commands` 字段为准，技能文档可能比它旧。

## 空间

- 笔记属于空间（个人空间或共享空间）。命令作用在窗口里当前选中的那个空间上。
- `status --json` 里的 `workspace` 是当前空间，`workspaces` 是全部空间。
- `--all` 在全部空间里搜索，`--workspace <id>` 指定一个空间。
- 遇到 `WORKSPACE_MISMATCH` 时，先问我要不要写进那个空间；不要自己加上 `--workspace` 再写，因为共享空间的内容会到达每一个成员。

## 重试与升级

程序升级或重启时，正在运行的命令会被切断（退出码 1 或 `TIMEOUT`）。重试之前先确认写入有没有落地：`append` 不是幂等的，盲目重试会写两遍。稳妥的做法是先 `search`，确认内容不在再追加。

## 规矩

- 不要安装任何东西，不要改系统的 PATH，不要碰程序的数据库和应用数据目录。
- 不要绕过命令行（比如通过 Markdown 导出去读写）。
- `noteId` 和 `blockId` 只能来自 `search` 或 `read` 的输出，不要编造。
- 先读后写；追加之前先把要写的内容给我看。
- 想让调用路径短一些，可以把命令行所在的安装目录加进 PATH；但不要把它复制到别处：复制出去的那份不会跟着升级，以后会以退出码 6 失败。
)";

constexpr std::string_view kPromptLead = "读一下这份说明，按它把 Tarnwick 接进来；遇到失败就停下问我：";

// The console client's file name beside the desktop program.
constexpr std::string_view kCliFileName = "tarnwick-cli";

}  // namespace

std::string agent_guide_text(std::string_view cli_path) {
  std::string text;
  // Enough for a single placeholder, which is what the template holds; with more, the string would
  // simply grow.
  text.reserve(kGuideTemplate.size() + cli_path.size());
  std::string_view rest = kGuideTemplate;
  // The search goes on only in the template's remainder, never in the inserted path, so a path
  // that itself contains "{cli}" is copied literally and can't cause an endless loop.
  for (auto at = rest.find(kPlaceholder); at != std::string_view::npos; at = rest.find(kPlaceholder)) {
    text.append(rest.substr(0, at));
    text.append(cli_path);
    rest.remove_prefix(at + kPlaceholder.size());
  }
  text.append(rest);
  return text;
}

shell::Result<shell::OrderedJson> agent_setup_info(const AgentHost& host) {
  using shell::ErrorCode;
  if (host.executable.empty()) {
    return shell::make_error(ErrorCode::kNotFound, "取可执行文件路径失败: 没有可用的可执行文件路径");
  }
  const std::filesystem::path folder = host.executable.parent_path();
  // A bare file name such as "tarnwick" has an empty parent, which would leave the client's path
  // relative.
  if (folder.empty()) return shell::make_error(ErrorCode::kNotFound, "可执行文件没有父目录");
  // The client is expected beside the program: /opt/t/app gives /opt/t/tarnwick-cli. File names
  // may hold bytes that aren't UTF-8, which the JSON library refuses to serialise, hence the
  // conversion.
  const std::string cli_path = shell::lossy_utf8((folder / kCliFileName).string());

  if (host.app_data_dir.empty()) {
    return shell::make_error(ErrorCode::kNotFound, "取应用数据目录失败: 没有可用的应用数据目录");
  }
  std::error_code ec;
  // An existing folder is no error, so repeated calls pass.
  std::filesystem::create_directories(host.app_data_dir, ec);
  if (ec) return shell::make_error(ErrorCode::kIo, "创建数据目录失败: " + ec.message());

  const std::filesystem::path guide_path = host.app_data_dir / "agent-guide.md";
  // Written on every call, so the guide follows the executable if the program has been moved.
  if (auto written = shell::write_whole_file(guide_path, agent_guide_text(cli_path)); !written) {
    return shell::make_error(ErrorCode::kIo, "写入接入说明失败: " + written.error().message);
  }
  const std::string guide_text = shell::lossy_utf8(guide_path.string());

  shell::OrderedJson info;
  info["cliPath"] = cli_path;
  info["guidePath"] = guide_text;
  // The guide's path stands on a line of its own, apart from the sentence that introduces it.
  info["prompt"] = std::string(kPromptLead) + "\n" + guide_text;
  return info;
}

}  // namespace tarnwick
