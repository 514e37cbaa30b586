import { useId, useState, type FormEvent } from "react";
import { DialogFrame } from "../shell/dialog/DialogFrame";
import { useToast } from "../shell/toast/toastContext";
import { AccountSwitchRequiredError, registeredAccountSync } from "../sync/accountSync";
import { AccountSwitchDialog } from "./AccountSwitchDialog";
import { useAuth } from "./authContext";
import { checkSignInInput } from "./signInInput";

export interface LoginDialogProps {
  open: boolean;
  onClose: () => void;
}

type Mode = "login" | "register";

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "操作失败";
}

const fieldClass =
  "w-full rounded-lg border border-neutral-300 bg-white px-3 py-2 text-sm text-neutral-900 outline-none transition-colors placeholder:text-neutral-400 focus:border-sky-500 focus:ring-2 focus:ring-sky-500/30 dark:border-neutral-700 dark:bg-neutral-950 dark:text-neutral-100 dark:placeholder:text-neutral-500";

/** Signing in or registering with a user name and password. */
export function LoginDialog({ open, onClose }: LoginDialogProps) {
  const auth = useAuth();
  const toast = useToast();
  const fieldId = useId();
  const [mode, setMode] = useState<Mode>("login");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [isBusy, setIsBusy] = useState(false);
  const [switchCount, setSwitchCount] = useState<number | null>(null);
  // The request the switch dialog repeats with the local data discarded.
  const [pending, setPending] = useState<{ mode: Mode; username: string; password: string } | null>(null);

  const signIn = (request: { mode: Mode; username: string; password: string }, discardLocal: boolean) =>
    request.mode === "login"
      ? auth.loginWithPassword(request.username, request.password, { discardLocal })
      : auth.register(request.username, request.password, { discardLocal });

  const finish = (text: string) => {
    toast.success(text);
    setUsername("");
    setPassword("");
    onClose();
  };

  const handleSubmit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (isBusy) return;
    const input = checkSignInInput(username, password);
    if (!input.ok) {
      toast.error(input.message);
      return;
    }
    const request = { mode, username: input.username, password };
    setIsBusy(true);
    try {
      const engine = registeredAccountSync();
      const workspaceCount = engine ? await engine.localWorkspaceCount() : 0;
      const outcome = await signIn(request, false);
      if (outcome === "first" && workspaceCount > 0) finish(`已把本机的 ${workspaceCount} 个工作空间同步到该账号`);
      else finish(mode === "login" ? "登录成功" : "注册成功");
    } catch (error) {
      if (error instanceof AccountSwitchRequiredError) {
        setPending(request);
        setSwitchCount(error.pendingCount);
      } else {
        toast.error(errorText(error));
      }
    } finally {
      setIsBusy(false);
    }
  };

  const handleDiscardAndSignIn = async () => {
    const request = pending;
    setSwitchCount(null);
    if (!request) return;
    setIsBusy(true);
    try {
      await signIn(request, true);
      setPending(null);
      finish("已切换账号");
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setIsBusy(false);
    }
  };

  const isLogin = mode === "login";
  const usernameId = `${fieldId}-username`;
  const passwordId = `${fieldId}-password`;

  return (
    <>
      <DialogFrame
        open={open}
        onClose={onClose}
        title={isLogin ? "登录 Tarnwick" : "注册 Tarnwick"}
        width="max-w-sm"
        footer={
          <>
            <button
              type="button"
              className="tk-press rounded-lg px-3.5 py-2 text-sm font-medium text-neutral-700 hover:bg-neutral-100 dark:text-neutral-200 dark:hover:bg-neutral-800"
              onClick={onClose}
            >
              取消
            </button>
            <button
              type="submit"
              form={fieldId}
              disabled={isBusy}
              className="tk-press min-w-20 rounded-lg bg-sky-600 px-3.5 py-2 text-sm font-medium text-white hover:bg-sky-700 disabled:cursor-not-allowed disabled:opacity-60"
            >
              {isBusy ? "请稍候…" : isLogin ? "登录" : "注册"}
            </button>
          </>
        }
      >
        <form id={fieldId} data-testid="login-dialog" className="flex flex-col gap-3" onSubmit={(event) => void handleSubmit(event)}>
          <p className="text-balance text-xs leading-relaxed text-neutral-500 dark:text-neutral-400">
            登录后在手机、浏览器、桌面之间同步笔记。当前为账号密码登录。
          </p>
          <label htmlFor={usernameId} className="flex flex-col gap-1.5">
            <span className="text-xs font-medium text-neutral-600 dark:text-neutral-300">用户名</span>
            <input
              id={usernameId}
              name="username"
              autoFocus
              autoComplete="username"
              autoCapitalize="off"
              spellCheck={false}
              placeholder="用户名"
              className={fieldClass}
              value={username}
              onChange={(event) => setUsername(event.target.value)}
            />
          </label>
          <label htmlFor={passwordId} className="flex flex-col gap-1.5">
            <span className="text-xs font-medium text-neutral-600 dark:text-neutral-300">密码</span>
            <input
              id={passwordId}
              name="password"
              type="password"
              autoComplete={isLogin ? "current-password" : "new-password"}
              placeholder="密码"
              className={fieldClass}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          <button
            type="button"
            className="self-start text-xs font-medium text-sky-600 hover:underline dark:text-sky-400"
            onClick={() => setMode(isLogin ? "register" : "login")}
          >
            {isLogin ? "没有账号？去注册" : "已有账号？去登录"}
          </button>
        </form>
      </DialogFrame>
      <AccountSwitchDialog
        open={switchCount !== null}
        pendingCount={switchCount ?? undefined}
        onCancel={() => {
          setSwitchCount(null);
          setPending(null);
        }}
        onConfirm={() => void handleDiscardAndSignIn()}
      />
    </>
  );
}
