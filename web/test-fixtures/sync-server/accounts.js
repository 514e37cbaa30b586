// Accounts: users, password and SMS sign-in, access and refresh tokens,
// device registration. Tokens are random texts handed out once; the state
// keeps only their SHA-256, and passwords only as salted scrypt hashes.
// A refresh token works once: refreshing rotates both tokens.

import { createHash, randomBytes, randomInt, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { ApiError } from "./apiError.js";
import { optionalString, requireString } from "./requestFields.js";

const USERNAME = /^[A-Za-z0-9_]{3,32}$/;
const PHONE = /^\+?[0-9]{6,15}$/;
const MIN_PASSWORD = 8;

export function tokenHash(token) {
  return createHash("sha256").update(token).digest("hex");
}

function hashPassword(password) {
  const salt = randomBytes(16);
  const key = scryptSync(password, salt, 32, { N: 4096 });
  return `scrypt:${salt.toString("hex")}:${key.toString("hex")}`;
}

function passwordMatches(password, stored) {
  const [scheme, saltHex, keyHex] = (stored ?? "").split(":");
  if (scheme !== "scrypt" || !saltHex || !keyHex) return false;
  const key = scryptSync(password, Buffer.from(saltHex, "hex"), 32, { N: 4096 });
  return timingSafeEqual(key, Buffer.from(keyHex, "hex"));
}

/** The user object the client sees. */
export function publicUser(row) {
  return { id: row.id, username: row.username ?? null, phone: row.phone ?? null, email: null, createdAt: row.createdAt };
}

export function findUser(state, idOrName) {
  return state.sql("SELECT * FROM users WHERE id = ? OR username = ?").get(idOrName, idOrName) ?? null;
}

export function createUser(state, { username = null, password = null, phone = null }) {
  if (username !== null && !USERNAME.test(username)) {
    throw new ApiError(400, "SCHEMA_VIOLATION", "用户名需为 3–32 位字母、数字或下划线", { field: "username" });
  }
  if (password !== null && password.length < MIN_PASSWORD) {
    throw new ApiError(400, "SCHEMA_VIOLATION", "密码至少 8 位", { field: "password" });
  }
  if (username !== null && state.sql("SELECT 1 FROM users WHERE username = ?").get(username)) {
    throw new ApiError(409, "USERNAME_TAKEN", "用户名已被占用", { username });
  }
  const row = {
    id: randomUUID(),
    username,
    phone,
    passwordHash: password === null ? null : hashPassword(password),
    createdAt: state.now(),
  };
  state.sql("INSERT INTO users (id, username, phone, passwordHash, createdAt) VALUES (@id, @username, @phone, @passwordHash, @createdAt)").run(row);
  return row;
}

/** A new access and refresh token for the user, as {accessToken, refreshToken}. */
export function issueTokens(state, userId) {
  const now = state.now();
  const accessToken = `at_${randomBytes(24).toString("base64url")}`;
  const refreshToken = `rt_${randomBytes(24).toString("base64url")}`;
  const insert = state.sql("INSERT INTO tokens (tokenHash, kind, userId, expiresAt) VALUES (?, ?, ?, ?)");
  insert.run(tokenHash(accessToken), "access", userId, now + state.settings.accessTokenTtlMs);
  insert.run(tokenHash(refreshToken), "refresh", userId, now + state.settings.refreshTokenTtlMs);
  return { accessToken, refreshToken };
}

function authResult(state, user) {
  return { ...issueTokens(state, user.id), user: publicUser(user) };
}

/**
 * The user an "Authorization: Bearer" header names, or an ApiError 401:
 * `UNAUTHENTICATED` without a known token, `TOKEN_EXPIRED` past its lifetime.
 */
export function authenticate(state, authorization) {
  const match = /^Bearer (\S+)$/.exec(authorization ?? "");
  if (!match) throw new ApiError(401, "UNAUTHENTICATED", "未登录");
  const found = state
    .sql("SELECT t.expiresAt AS tokenExpiresAt, u.* FROM tokens t JOIN users u ON u.id = t.userId WHERE t.tokenHash = ? AND t.kind = 'access'")
    .get(tokenHash(match[1]));
  if (!found) throw new ApiError(401, "UNAUTHENTICATED", "登录凭据无效，请重新登录");
  if (found.tokenExpiresAt <= state.now()) throw new ApiError(401, "TOKEN_EXPIRED", "登录已过期");
  const { tokenExpiresAt: _expiresAt, ...user } = found;
  return user;
}

function register(ctx) {
  const username = requireString(ctx.body, "username", { maxLength: 64 });
  const password = requireString(ctx.body, "password", { maxLength: 1024 });
  return authResult(ctx.state, createUser(ctx.state, { username, password }));
}

function login(ctx) {
  const username = requireString(ctx.body, "username", { maxLength: 64 });
  const password = requireString(ctx.body, "password", { maxLength: 1024 });
  const user = ctx.state.sql("SELECT * FROM users WHERE username = ?").get(username);
  if (!user || !passwordMatches(password, user.passwordHash)) {
    throw new ApiError(401, "INVALID_CREDENTIALS", "用户名或密码错误");
  }
  return authResult(ctx.state, user);
}

function requirePhone(body) {
  const phone = requireString(body, "phone", { maxLength: 32 });
  if (!PHONE.test(phone)) throw new ApiError(400, "SCHEMA_VIOLATION", "手机号格式不正确", { field: "phone" });
  return phone;
}

function sendSmsCode(ctx) {
  const phone = requirePhone(ctx.body);
  const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
  const expiresAt = ctx.state.now() + ctx.state.settings.smsCodeTtlMs;
  ctx.state.sql("INSERT INTO sms_codes (phone, code, expiresAt) VALUES (?, ?, ?) ON CONFLICT(phone) DO UPDATE SET code = excluded.code, expiresAt = excluded.expiresAt").run(phone, code, expiresAt);
  return { sent: true, expiresInSeconds: Math.round(ctx.state.settings.smsCodeTtlMs / 1000) };
}

function verifySmsCode(ctx) {
  const phone = requirePhone(ctx.body);
  const code = requireString(ctx.body, "code", { maxLength: 16 });
  const { state } = ctx;
  const stored = state.sql("SELECT * FROM sms_codes WHERE phone = ?").get(phone);
  if (!stored || stored.code !== code || stored.expiresAt <= state.now()) {
    throw new ApiError(401, "SMS_CODE_INVALID", "验证码错误或已过期");
  }
  state.sql("DELETE FROM sms_codes WHERE phone = ?").run(phone);
  const user = state.sql("SELECT * FROM users WHERE phone = ?").get(phone) ?? createUser(state, { phone });
  return authResult(state, user);
}

function refresh(ctx) {
  const refreshToken = requireString(ctx.body, "refreshToken", { maxLength: 256 });
  const { state } = ctx;
  const hash = tokenHash(refreshToken);
  const stored = state.sql("SELECT * FROM tokens WHERE tokenHash = ? AND kind = 'refresh'").get(hash);
  if (!stored || stored.usedAt !== null || stored.expiresAt <= state.now()) {
    throw new ApiError(401, "REFRESH_TOKEN_INVALID", "登录已过期，请重新登录");
  }
  state.sql("UPDATE tokens SET usedAt = ? WHERE tokenHash = ?").run(state.now(), hash);
  return issueTokens(state, stored.userId);
}

function me(ctx) {
  return publicUser(ctx.user);
}

function registerDevice(ctx) {
  const deviceId = requireString(ctx.body, "deviceId", { maxLength: 128 });
  const platform = optionalString(ctx.body, "platform", { maxLength: 32 });
  const label = optionalString(ctx.body, "label", { maxLength: 256 });
  const registeredAt = ctx.state.now();
  ctx.state
    .sql(`INSERT INTO devices (deviceId, userId, platform, label, registeredAt) VALUES (?, ?, ?, ?, ?)
          ON CONFLICT(deviceId) DO UPDATE SET userId = excluded.userId, platform = excluded.platform,
          label = excluded.label, registeredAt = excluded.registeredAt`)
    .run(deviceId, ctx.user.id, platform, label, registeredAt);
  return { deviceId, platform, label, registeredAt };
}

export const accountRoutes = [
  { method: "POST", path: "/v3/auth/register", public: true, handler: register },
  { method: "POST", path: "/v3/auth/login", public: true, handler: login },
  { method: "POST", path: "/v3/auth/sms/send", public: true, handler: sendSmsCode },
  { method: "POST", path: "/v3/auth/sms/verify", public: true, handler: verifySmsCode },
  { method: "POST", path: "/v3/auth/refresh", public: true, handler: refresh },
  { method: "GET", path: "/v3/auth/me", handler: me },
  { method: "POST", path: "/v3/auth/device/register", handler: registerDevice },
];
