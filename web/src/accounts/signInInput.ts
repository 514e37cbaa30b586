// The checks a sign-in form makes before anything is sent.

const USERNAME_PATTERN = /^[A-Za-z0-9_]{3,32}$/;
const MIN_PASSWORD_LENGTH = 8;

export type SignInInput = { ok: true; username: string } | { ok: false; message: string };

/** Checks the typed user name (trimmed) and password (as typed). */
export function checkSignInInput(username: string, password: string): SignInInput {
  const trimmed = username.trim();
  if (!USERNAME_PATTERN.test(trimmed)) return { ok: false, message: "用户名需为 3–32 位字母、数字或下划线" };
  if (password.length < MIN_PASSWORD_LENGTH) return { ok: false, message: "密码至少 8 位" };
  return { ok: true, username: trimmed };
}
