import { Check, Copy, KeyRound, LogIn, RefreshCw, UserMinus, Users } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useAuth } from "../../accounts/authContext";
import { writeClipboardText } from "../../lib/clipboard";
import { formatDateTime } from "../../notePage/timeFormat";
import { useApp } from "../../shell/app/appContext";
import { useConfirm } from "../../shell/dialog/confirmContext";
import { useToast } from "../../shell/toast/toastContext";
import { getSyncEngine } from "../../sync/syncEngine";
import { useWorkspaceMembers } from "./useWorkspaceMembers";
import type { WorkspaceMember } from "./workspaceCalls";
import { workspaceErrorMessage } from "./workspaceErrors";
import { WORKSPACE_ROLE_LABELS, type WorkspaceRole } from "./workspaceRights";

export interface CollaborationPanelProps {
  /** Whether the dialog showing the panel is open; members load only then. */
  open: boolean;
  /** Opens the sign-in; without it no sign-in button is offered. */
  onOpenAuth?: () => void;
}

type InviteRole = "editor" | "viewer";

const COPIED_MS = 1600;

const buttonClass =
  "inline-flex items-center justify-center gap-1.5 rounded-lg px-3 py-1.5 text-sm font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-50";
const primaryButton = `${buttonClass} bg-sky-600 text-white hover:bg-sky-500 dark:bg-sky-500 dark:hover:bg-sky-400 dark:text-neutral-950`;
const quietButton = `${buttonClass} border border-neutral-300 text-neutral-700 hover:bg-neutral-100 dark:border-neutral-700 dark:text-neutral-200 dark:hover:bg-neutral-800`;
const hintClass = "text-xs leading-relaxed text-neutral-500 dark:text-neutral-400";
// Drawn by hand: the engine's own radio stays white in the dark and reads as chosen.
const radioClass =
  "size-3.5 shrink-0 appearance-none rounded-full border border-neutral-400 bg-white checked:border-4 checked:border-sky-600 dark:border-neutral-500 dark:bg-neutral-900 dark:checked:border-sky-400";
const errorBoxClass =
  "rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300";

/** A user id short enough for one row: the first 8 and last 4 characters of a long one. */
export function shortUserId(userId: string): string {
  return userId.length > 16 ? `${userId.slice(0, 8)}…${userId.slice(-4)}` : userId;
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="space-y-2.5">
      <div className="flex items-center justify-between gap-2">
        <h4 className="text-sm font-semibold text-neutral-800 dark:text-neutral-100">{title}</h4>
        {aside}
      </div>
      {children}
    </section>
  );
}

function MemberRow({
  member,
  isSelf,
  canRemove,
  isRemoving,
  onRemove,
}: {
  member: WorkspaceMember;
  isSelf: boolean;
  canRemove: boolean;
  isRemoving: boolean;
  onRemove: () => void;
}) {
  return (
    <li className="flex items-center gap-3 py-2">
      <span
        aria-hidden="true"
        className="flex size-8 shrink-0 items-center justify-center rounded-full bg-sky-100 text-xs font-semibold text-sky-700 dark:bg-sky-900/50 dark:text-sky-200"
      >
        {member.userId.slice(0, 2).toUpperCase()}
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span title={member.userId} className="truncate text-sm font-medium text-neutral-800 dark:text-neutral-100">
            {shortUserId(member.userId)}
          </span>
          {isSelf && <span className="rounded bg-sky-100 px-1.5 text-xs text-sky-700 dark:bg-sky-900/50 dark:text-sky-200">你</span>}
          <span className="rounded bg-neutral-100 px-1.5 text-xs text-neutral-600 dark:bg-neutral-800 dark:text-neutral-300">
            {WORKSPACE_ROLE_LABELS[member.role]}
          </span>
        </div>
        <div className="truncate font-mono text-[11px] text-neutral-400 dark:text-neutral-500">{member.userId}</div>
      </div>
      {canRemove && (
        <button
          type="button"
          title="移除该成员"
          aria-label="移除该成员"
          disabled={isRemoving}
          onClick={onRemove}
          className="rounded-lg p-1.5 text-neutral-400 transition-colors hover:bg-red-50 hover:text-red-600 disabled:opacity-50 dark:hover:bg-red-950/40 dark:hover:text-red-400"
        >
          <UserMinus className="size-4" />
        </button>
      )}
    </li>
  );
}

/** The collaboration section of the settings: sharing the current workspace, its members, invitations and joining. */
export function CollaborationPanel({ open, onOpenAuth }: CollaborationPanelProps) {
  const { user, isAuthenticated } = useAuth();
  const { currentWorkspaceId, workspaces, refreshWorkspaces, setCurrentWorkspaceId } = useApp();
  const toast = useToast();
  const confirm = useConfirm();
  const workspace = workspaces.find((candidate) => candidate.id === currentWorkspaceId) ?? null;
  const state = useWorkspaceMembers(workspace?.id ?? null, open && isAuthenticated);
  const [inviteRole, setInviteRole] = useState<InviteRole>("editor");
  const [shownInviteRole, setShownInviteRole] = useState<InviteRole>("editor");
  const [isCopied, setIsCopied] = useState(false);
  const [token, setToken] = useState("");

  // A joined workspace becomes current once its row is listed: at once
  // after a good bootstrap, else after the sync run that brings it.
  const pendingJoin = useRef<string | null>(null);
  const listedRef = useRef(workspaces);
  useEffect(() => {
    listedRef.current = workspaces;
    const joined = pendingJoin.current;
    if (joined && workspaces.some((candidate) => candidate.id === joined)) {
      pendingJoin.current = null;
      setCurrentWorkspaceId(joined);
    }
  }, [workspaces, setCurrentWorkspaceId]);

  // The copied mark fades; the timer goes with the panel.
  useEffect(() => {
    if (!isCopied) return;
    const timer = setTimeout(() => setIsCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [isCopied]);

  const intro = (
    <p className="text-sm leading-relaxed text-neutral-600 dark:text-neutral-300">
      协作以工作空间为边界：加入空间的成员可以读取空间内全部内容（含历史），角色决定可写范围。
    </p>
  );

  if (!isAuthenticated) {
    return (
      <div className="space-y-3">
        {intro}
        <div className="rounded-xl border border-dashed border-neutral-300 px-4 py-5 text-center dark:border-neutral-700">
          <p className="text-sm text-neutral-600 dark:text-neutral-300">未登录，无法管理协作成员或加入他人空间。</p>
          {onOpenAuth && (
            <button type="button" className={`${primaryButton} mt-3`} onClick={onOpenAuth}>
              <LogIn className="size-4" /> 登录以开启协作
            </button>
          )}
        </div>
      </div>
    );
  }

  if (!workspace) {
    return (
      <div className="space-y-3">
        {intro}
        <p className="rounded-xl bg-neutral-50 px-4 py-5 text-center text-sm text-neutral-500 dark:bg-neutral-900 dark:text-neutral-400">
          未选择工作空间
        </p>
      </div>
    );
  }

  const userId = user?.id ? String(user.id) : null;
  const isShared = workspace.kind === "shared";
  const listedOwner = state.members.find((member) => member.role === "owner");
  const isOwner = userId !== null && (listedOwner ? listedOwner.userId === userId : workspace.ownerId === userId);
  const ownRole: WorkspaceRole = state.members.find((member) => member.userId === userId)?.role ?? "viewer";

  const handleConvert = async () => {
    const isConfirmed = await confirm({
      title: "转为共享空间",
      message: "转换后该空间允许邀请他人加入。加入的成员可以看到空间内的全部现有内容（含历史笔记与录音），此操作单向不可撤销。",
      confirmText: "转为共享",
    });
    if (!isConfirmed) return;
    try {
      await state.convert();
    } catch (error) {
      toast.error(workspaceErrorMessage(error, "转换失败"));
      return;
    }
    await refreshWorkspaces().catch((error: unknown) => console.error("[workspace] 刷新空间列表失败:", error));
    state.reload();
    toast.success("已转为共享空间，现在可以邀请成员了");
  };

  const handleRemove = async (member: WorkspaceMember) => {
    const isConfirmed = await confirm({
      title: "移除成员",
      message: "将把该成员移出空间，对方立即失去访问权限。其已创作的内容仍保留在空间中。",
      confirmText: "移除",
      danger: true,
    });
    if (!isConfirmed) return;
    try {
      await state.remove(member.userId);
      toast.success("已移除成员");
    } catch (error) {
      toast.error(workspaceErrorMessage(error, "移除失败"));
    }
  };

  const handleGenerate = async () => {
    try {
      await state.generateInvite(inviteRole);
      setShownInviteRole(inviteRole);
      toast.success("邀请已生成，请复制令牌发给对方");
    } catch {
      // The hook shows the failure in the box under the buttons.
    }
  };

  const handleCopy = async () => {
    if (!state.invite) return;
    if (await writeClipboardText(state.invite.token)) {
      setIsCopied(true);
      toast.success("邀请令牌已复制");
    } else {
      toast.error("复制失败，请手动选中令牌复制");
    }
  };

  const handleJoin = async () => {
    const trimmed = token.trim();
    if (!trimmed || state.busy === "join") return;
    let joinedId: string;
    try {
      joinedId = await state.join(trimmed);
    } catch (error) {
      toast.error(workspaceErrorMessage(error, "加入失败"));
      return;
    }
    setToken("");
    toast.success("已加入空间，正在同步空间数据…");
    await refreshWorkspaces().catch((error: unknown) => console.error("[workspace] 刷新空间列表失败:", error));
    if (listedRef.current.some((candidate) => candidate.id === joinedId)) setCurrentWorkspaceId(joinedId);
    else pendingJoin.current = joinedId;
    getSyncEngine()
      .sync()
      .catch((error: unknown) => console.error("[workspace] 加入后的同步失败:", error));
  };

  const handleTokenKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void handleJoin();
    }
  };

  return (
    <div className="space-y-5">
      {intro}

      <div className="flex items-center gap-3 rounded-xl border border-neutral-200 bg-neutral-50 px-4 py-3 dark:border-neutral-800 dark:bg-neutral-900">
        <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-white text-sky-600 shadow-sm dark:bg-neutral-800 dark:text-sky-300">
          <Users className="size-4" />
        </span>
        <div className="min-w-0 flex-1">
          <div className="truncate text-sm font-semibold text-neutral-900 dark:text-neutral-50">{workspace.name}</div>
          <div className={hintClass}>{isShared ? "共享空间 · 成员可协作" : "个人空间 · 仅自己可见"}</div>
        </div>
        <span
          className={
            isShared
              ? "rounded-full bg-sky-100 px-2 py-0.5 text-xs font-medium text-sky-700 dark:bg-sky-900/50 dark:text-sky-200"
              : "rounded-full bg-neutral-200 px-2 py-0.5 text-xs font-medium text-neutral-600 dark:bg-neutral-800 dark:text-neutral-300"
          }
        >
          {isShared ? "共享" : "个人"}
        </span>
      </div>

      {!isShared && (
        <Section title="转为共享空间">
          <p className="text-sm leading-relaxed text-neutral-600 dark:text-neutral-300">
            现在只有你能看到这个空间。转为共享空间后，加入的成员可以看到其中的
            <strong className="font-semibold text-neutral-900 dark:text-neutral-50">全部现有内容</strong>
            ，包括过去的笔记与录音。
          </p>
          {!state.loaded || isOwner ? (
            <button type="button" className={primaryButton} disabled={state.busy === "convert"} onClick={() => void handleConvert()}>
              转为共享空间
            </button>
          ) : (
            <div className="flex flex-wrap items-center gap-2 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-200">
              <span className="min-w-0 flex-1">无法确认你是该空间的所有者（空间可能尚未同步到服务器，或成员列表读取失败）。</span>
              <button type="button" className={quietButton} disabled={state.loading} onClick={state.reload}>
                重新检查
              </button>
            </div>
          )}
        </Section>
      )}

      {isShared && (
        <Section
          title="成员"
          aside={
            <div className="flex items-center gap-2">
              {/* No count for a list that was not read. */}
              {!state.error && !(state.loading && state.members.length === 0) && <span className={hintClass}>{state.members.length} 人</span>}
              <button type="button" className={quietButton} disabled={state.loading} onClick={state.reload}>
                <RefreshCw className={`size-3.5 ${state.loading ? "animate-spin" : ""}`} /> 刷新
              </button>
            </div>
          }
        >
          {state.loading && state.members.length === 0 ? (
            <p className={hintClass}>正在读取成员…</p>
          ) : state.error ? (
            <div className={`${errorBoxClass} flex items-center gap-2`}>
              <span className="min-w-0 flex-1">{state.error}</span>
              <button type="button" className={quietButton} onClick={state.reload}>
                重试
              </button>
            </div>
          ) : state.members.length === 0 ? (
            <p className={hintClass}>暂无成员数据</p>
          ) : (
            <ul className="divide-y divide-neutral-100 dark:divide-neutral-800">
              {state.members.map((member) => (
                <MemberRow
                  key={member.userId}
                  member={member}
                  isSelf={member.userId === userId}
                  canRemove={isOwner && member.role !== "owner" && member.userId !== userId}
                  isRemoving={state.busy === `remove:${member.userId}`}
                  onRemove={() => void handleRemove(member)}
                />
              ))}
            </ul>
          )}
          <p className={hintClass}>
            {isOwner
              ? "所有者不能移除自己；如需退出需先转让所有权或删除空间。"
              : `仅空间所有者可邀请或移除成员；你的角色为${WORKSPACE_ROLE_LABELS[ownRole]}。`}
          </p>
        </Section>
      )}

      {isShared && isOwner && (
        <Section title="生成邀请">
          <p className={hintClass}>令牌是一次性凭据，默认 7 天内有效；对方凭令牌登录后即可加入。请通过可信渠道发送。</p>
          <div role="radiogroup" aria-label="邀请角色" className="flex flex-wrap gap-2">
            {(["editor", "viewer"] as const).map((role) => (
              <label
                key={role}
                className="flex cursor-pointer items-center gap-1.5 rounded-lg border border-neutral-300 px-3 py-1.5 text-sm text-neutral-700 has-[:checked]:border-sky-500 has-[:checked]:bg-sky-50 has-[:checked]:text-sky-700 dark:border-neutral-700 dark:text-neutral-200 dark:has-[:checked]:bg-sky-950/40 dark:has-[:checked]:text-sky-200"
              >
                <input
                  type="radio"
                  name="invite-role"
                  className={radioClass}
                  checked={inviteRole === role}
                  onChange={() => setInviteRole(role)}
                />
                {role === "editor" ? "可编辑（editor）" : "只读（viewer）"}
              </label>
            ))}
          </div>
          <div className="flex flex-wrap gap-2">
            <button type="button" className={primaryButton} disabled={state.busy === "invite"} onClick={() => void handleGenerate()}>
              <KeyRound className="size-4" /> 生成邀请令牌
            </button>
            {state.invite && (
              <button type="button" className={quietButton} onClick={state.clearInvite}>
                清除
              </button>
            )}
          </div>
          {state.inviteError && <p className={errorBoxClass}>{state.inviteError}</p>}
          {state.invite && (
            <div className="space-y-2 rounded-lg border border-sky-200 bg-sky-50 p-3 dark:border-sky-900/60 dark:bg-sky-950/30">
              <div className="flex items-start gap-2">
                <code
                  data-testid="invite-token"
                  className="min-w-0 flex-1 select-all break-all rounded bg-white px-2 py-1 font-mono text-xs text-neutral-800 dark:bg-neutral-900 dark:text-neutral-100"
                >
                  {state.invite.token}
                </code>
                <button type="button" className={quietButton} onClick={() => void handleCopy()}>
                  {isCopied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
                  {isCopied ? "已复制" : "复制"}
                </button>
              </div>
              <p className={hintClass}>
                {state.invite.expiresAt !== null
                  ? `有效期至 ${formatDateTime(state.invite.expiresAt)}（生成后 7 天）`
                  : "有效期 7 天（服务端默认）"}
                {" · "}
                {"角色："}
                {WORKSPACE_ROLE_LABELS[shownInviteRole]}
              </p>
            </div>
          )}
        </Section>
      )}

      <Section title="用邀请令牌加入空间">
        <p className={hintClass}>输入他人发给你的邀请令牌即可加入；加入后会自动拉取该空间的全部现有数据。</p>
        <div className="flex gap-2">
          <input
            value={token}
            onChange={(event) => setToken(event.target.value)}
            onKeyDown={handleTokenKey}
            placeholder="粘贴邀请令牌"
            aria-label="粘贴邀请令牌"
            autoComplete="off"
            spellCheck={false}
            className="min-w-0 flex-1 rounded-lg border border-neutral-300 bg-white px-3 py-1.5 text-sm text-neutral-900 outline-none placeholder:text-neutral-400 focus:border-sky-500 focus:ring-2 focus:ring-sky-500/30 dark:border-neutral-700 dark:bg-neutral-950 dark:text-neutral-100 dark:placeholder:text-neutral-500"
          />
          <button type="button" className={primaryButton} disabled={!token.trim() || state.busy === "join"} onClick={() => void handleJoin()}>
            加入空间
          </button>
        </div>
      </Section>
    </div>
  );
}
