// The end-to-end page of the bubbles (test builds only): a stream of
// messages drawn block by block from a note document of every block kind,
// or through the markdown view with a table, code and both interactive
// kinds, in the colour scheme the address asks for.
import { useEffect, useState } from "react";
import { messagesForChatView, toLegacyMessage } from "../../documents/content/chatViewMessages";
import type { BlockJson } from "../../documents/schema/blockJson";
import { msg, noteDoc, p } from "../../documents/testing/docBuilders";
import { ThemeProvider } from "../../shell/theme/ThemeProvider";
import { useTheme } from "../../shell/theme/themeContext";
import { ToastProvider } from "../../shell/toast/ToastProvider";
import type { AiRunStatus } from "../../ai/aiRuns";
import type { ChatMessage } from "../chatMessage";
import { MessageBubble } from "../MessageBubble";
import { StreamingBubble } from "../StreamingBubble";
import { EVERY_BLOCK_KIND } from "./everyBlockKind";

const MINUTE = 60_000;

// What a frame reports of its reach; the page keeps it for the test.
const PROBE = String.raw`
const report = {};
const attempt = (name, run) => {
  try { report[name] = "reached: " + String(run()); } catch (error) { report[name] = "blocked: " + error.name; }
};
attempt("parent", () => parent.document.title);
attempt("top", () => typeof top.__shell);
attempt("storage", () => localStorage.length);
attempt("cookie", () => document.cookie);
attempt("popup", () => window.open("https://example.com/popup"));
attempt("topNavigation", () => { top.location.href = "about:blank#left-the-note"; return "asked"; });
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell;
const send = handler
  ? Promise.resolve()
      .then(() => handler.postMessage(JSON.stringify({ cmd: "db_info", args: {} })))
      .then((answer) => "answered: " + answer, (error) => "refused: " + error)
  : Promise.resolve("absent");
send.then((outcome) => {
  report.handler = outcome;
  root.innerHTML = "<b>沙箱探针</b><ul>" + Object.entries(report).map(([k, v]) => "<li>" + k + " → " + v + "</li>").join("") + "</ul>";
  parent.postMessage({ interactiveProbe: report }, "*");
});
`;

const CHART = String.raw`
const data = [["周一", 3], ["周二", 5], ["周三", 2], ["周四", 6], ["周五", 4]];
root.innerHTML = "<b>本周笔记数</b>";
for (const [day, count] of data) {
  const row = document.createElement("div");
  row.style.cssText = "display:flex;align-items:center;gap:8px;margin-top:6px";
  row.innerHTML = "<span style='width:32px'>" + day + "</span><span style='height:14px;border-radius:4px;background:var(--primary);width:" + count * 30 + "px'></span><span>" + count + "</span>";
  root.appendChild(row);
}
`;

const MARKDOWN_ANSWERS = [
  "## 本周计划\n\n| 事项 | 负责人 | 截止 |\n|---|---|---|\n| 整理读书笔记 | 我 | 周三 |\n| 同步设计稿 | 小林 | 周五 |\n| 发布 **1.2.55** | 团队 | 周日 |\n\n参考 [发布说明](https://example.com/notes) 或 example.com，有问题发邮件到 team@example.com。",
  "下面是一个 TypeScript 示例：\n\n```ts\ninterface Note {\n  id: string;\n  title: string;\n}\n\nexport function titleOf(note: Note): string {\n  return note.title.trim() || \"未命名\";\n}\n```\n\n行内代码 `titleOf(note)` 也可以。",
  '可以直接试试这个计数器：\n\n```html:interactive\n<p>点了 <b id="n">0</b> 次</p>\n<button onclick="n.textContent = Number(n.textContent) + 1">点我</button>\n<form onsubmit="event.preventDefault(); r.textContent = q.value"><input id="q" placeholder="输入文字"> <button>提交</button> <span id="r"></span></form>\n```',
  "本周的数据画成了图：\n\n```js:executable\n" + CHART.trim() + "\n```",
  "沙箱里的脚本能碰到什么：\n\n```js:executable\n" + PROBE.trim() + "\n```",
];

function userMessage(id: string, text: string, timestamp: number, status?: AiRunStatus): ChatMessage {
  return { id, chatId: "e2e-note", role: "user", text, timestamp, status };
}

function blockMessages(now: number): Array<{ message: ChatMessage; blocks: BlockJson[] }> {
  const thirds = [EVERY_BLOCK_KIND.slice(0, 9), EVERY_BLOCK_KIND.slice(9, 20), EVERY_BLOCK_KIND.slice(20)];
  const doc = noteDoc([
    msg({ blockId: "b0", role: "user", createdAt: String(now - 90 * MINUTE) }, p("这条笔记里有每一种块：")),
    ...thirds.map((blocks, index) =>
      msg({ blockId: `b${index + 1}`, role: index === 1 ? "assistant" : "user", createdAt: String(now - (60 - index * 20) * MINUTE), editedAt: index === 2 ? String(now) : "" }, ...blocks),
    ),
  ]);
  const statuses: Array<AiRunStatus | undefined> = ["read", "generating", undefined, "failed"];
  return messagesForChatView(doc, "e2e-note").map((entry, index) => ({
    message: { ...toLegacyMessage(entry), status: entry.role === "user" ? statuses[index] : undefined },
    blocks: entry.content,
  }));
}

function markdownMessages(now: number): ChatMessage[] {
  const questions = ["帮我整理本周计划，做成表格", "给我一段 TypeScript 示例", "做个能点的小东西", "把数据画出来", "沙箱安全吗？"];
  const statuses: AiRunStatus[] = ["read", "read", "no_reply", "waiting_network", "judging"];
  return MARKDOWN_ANSWERS.flatMap((answer, index) => [
    userMessage(`q${index}`, questions[index], now - (50 - index * 10) * MINUTE, statuses[index]),
    { id: `a${index}`, chatId: "e2e-note", role: "assistant" as const, text: answer, timestamp: now - (49 - index * 10) * MINUTE },
  ]);
}

// Bad input: a line of 100,000 characters without a break, and hostile
// HTML that must neither run nor leave the page.
const LONG_LINE = "长".repeat(50_000) + "x".repeat(50_000);
const HOSTILE =
  '<img src="x" onerror="window.__hostileRan = 1"><script>window.__hostileRan = 2</script>' +
  '<iframe srcdoc="<script>parent.__hostileRan = 3</script>">frame text</iframe>' +
  '<p style="position:fixed;inset:0;background:red" onclick="window.__hostileRan = 4">styled</p>' +
  '<form action="https://example.com"><input name="q"><button formaction="javascript:window.__hostileRan=5">go</button></form>' +
  "\n\n[script link](javascript:window.__hostileRan=6) [relative](notes/a) [fragment](#/x)";

function edgeMessages(now: number): Array<{ message: ChatMessage; blocks?: BlockJson[] }> {
  return [
    { message: userMessage("long-blocks", LONG_LINE, now - 3 * MINUTE), blocks: [p(LONG_LINE)] },
    { message: { id: "long-text", chatId: "e2e-note", role: "assistant", text: LONG_LINE, timestamp: now - 2 * MINUTE } },
    { message: { id: "hostile", chatId: "e2e-note", role: "assistant", text: HOSTILE, timestamp: now - MINUTE } },
  ];
}

function rowsOf(view: string, now: number): Array<{ message: ChatMessage; blocks?: BlockJson[] }> {
  if (view === "edge") return edgeMessages(now);
  if (view === "markdown") return markdownMessages(now).map((message) => ({ message }));
  return blockMessages(now);
}

function Stream({ view }: { view: string }) {
  const { isDark } = useTheme();
  const [now] = useState(() => Date.now());
  useEffect(() => {
    document.documentElement.dataset.bubblesPage = isDark ? "dark" : "light";
  }, [isDark]);
  return (
    <div className="h-full overflow-y-auto bg-white text-neutral-900 dark:bg-neutral-950 dark:text-neutral-100" data-bubbles-stream={view}>
      <div className="mx-auto flex max-w-3xl flex-col py-4">
        {rowsOf(view, now).map(({ message, blocks }) => (
          <MessageBubble key={message.id} message={message} blocks={blocks} onDelete={() => {}} onEdit={() => {}} onRetry={() => {}} />
        ))}
        <StreamingBubble message={{ text: view === "markdown" ? "正在生成：\n\n- 第一点" : "" }} onCancel={() => {}} />
      </div>
    </div>
  );
}

/** The page; `view` is "blocks", "markdown" or "edge". */
export function BubblesPage({ view }: { view: string }) {
  return (
    <ThemeProvider>
      <ToastProvider>
        <Stream view={view} />
      </ToastProvider>
    </ThemeProvider>
  );
}
