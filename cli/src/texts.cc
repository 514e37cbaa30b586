/*
 * Holds the long texts that run_cli prints unchanged for help, usage errors and the skill command.
 * They are raw string literals, so line breaks and quotes appear exactly as written, and a closing
 * parenthesis directly followed by a double quote would end the text early. Including the header
 * matters: its extern declarations give these const objects external linkage.
 */
#include "texts.h"

namespace tarnwick::cli {

// Ends with a line feed, so run_cli adds none. The exit codes listed must stay in step with
// exit_codes.h, and the default role with kDefaultRole in run_cli.cc.
const std::string_view kUsageText = R"(tarnwick-cli — 让外部 Agent 读写 Tarnwick 笔记

用法：
  tarnwick status                          App 状态、登录态、端口
  tarnwick search <关键词> [--limit N]      本地全文搜索
  tarnwick read <noteId> [--limit N]       读一篇笔记（带 blockId 锚点）
  tarnwick append <noteId> [--text <内容>]  追加一条消息（缺省读 stdin）
  tarnwick skill                           输出给 Agent 的技能文档

通用参数：
  --json             输出 JSON（Agent 应该总是带上）
  --role             追加消息的作者：assistant（默认）或 user
  --workspace <id>   指定空间；缺省用界面当前选中的那个
  --all              跨空间搜索（只对 search 有效）

退出码：0 成功 / 1 执行失败 / 2 用法错 / 3 连不上 / 5 token 失效 / 6 版本不匹配

这个 tarnwick-cli 和主程序在同一个目录、随安装包一起更新。
可以把安装目录加进 PATH 直接用，但**不要把它复制到别处**——复制出去的那份不会跟着升级。
)";

// The last line has no line feed here; run_cli adds it when printing. Agents act on the exit codes
// listed, so these must match exit_codes.h too.
const std::string_view kSkillDocument = R"(# Tarnwick 笔记

用户在 Tarnwick 里记笔记。你可以通过 `tarnwick` 命令搜索、阅读和写入这些笔记。

## 什么时候用

- 用户提到自己的笔记、让你查一查以前记过的东西，或者让你把结论记下来的时候，就用它。
- 不要编造 noteId 或 blockId：它们必须来自 `search` 或 `read` 的输出。

## 先读后写

1. `tarnwick search "<关键词>" --json`：找到相关的笔记。
2. `tarnwick read <noteId>`：读出带 blockId 锚点的大纲。
3. `tarnwick append <noteId> --text "..."`：追加内容。

**不要直接改数据库文件：所有写入都要经过这个命令行。**

## 空间

- 笔记属于个人空间或共享空间；命令作用在窗口里当前选中的空间上。
- `tarnwick status --json` 给出 `workspace`（当前空间）和 `workspaces`（全部空间，带 `kind` 和 `readOnly`）。
- `tarnwick search --all` 搜索全部空间；任何命令都可以用 `--workspace <id>` 指定别的空间。
- 笔记不在当前空间时，`read` 和 `append` 会回答 `WORKSPACE_MISMATCH`，并说明它在哪个空间。这时先问用户，不要自己加上 `--workspace` 就写：共享空间的内容会到达每一个成员。

## 命令

- `tarnwick status --json`
- `tarnwick search <关键词> --limit 20 --json`
- `tarnwick read <noteId> --json`：无损的 block 树；不带 `--json` 时是带 blockId 的文字大纲
- `tarnwick append <noteId> --text "..." [--role user]`
- `tarnwick skill`

## 输出约定

- 带 `--json` 时结果是稳定的 JSON；不带时是给人看的简短表格。
- 失败时原因写在标准错误里。退出码：
  - `0` 成功
  - `1` 执行失败（按标准错误的说明处理）
  - `2` 用法错（检查参数）
  - `3` 连不上（程序没在运行，或者用户没有打开「本地 Agent 访问」）
  - `5` token 失效（通常重启一下程序就好）
  - `6` 版本不匹配（有人复制了旧的副本；请用安装目录里的那一份）
- 空笔记、没有命中的搜索都是正常结果，不是错误。

## 重试

程序升级或重启会切断正在运行的命令（退出码 1 或 `TIMEOUT`）。重试之前先确认写入有没有落地，因为 `append` 不是幂等的：先搜索，确实没有再追加。

## 边界

- 这个版本只能追加消息，不能改写或删除已有的 block。
- 一篇笔记是一个 Yjs 文档；追加的内容以 `assistant` 消息进入消息流。
- 追加的内容会同步到用户的其他设备。)";

}  // namespace tarnwick::cli
