// Typed reads of request fields: each fails with SCHEMA_VIOLATION naming
// the field, so bad input is refused before anything is written.

import { schemaViolation } from "./apiError.js";

export function requireObject(value, field) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw schemaViolation(field, `${field} 必须是对象`);
  }
  return value;
}

export function requireString(object, field, { maxLength = 10_000, allowEmpty = false } = {}) {
  const value = object?.[field];
  if (typeof value !== "string" || (!allowEmpty && value.length === 0) || value.length > maxLength) {
    throw schemaViolation(field, `${field} 必须是非空文本`);
  }
  return value;
}

export function optionalString(object, field, { maxLength = 10_000 } = {}) {
  const value = object?.[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || value.length > maxLength) throw schemaViolation(field, `${field} 必须是文本`);
  return value;
}

export function requireInteger(object, field, { min = 0, max = Number.MAX_SAFE_INTEGER } = {}) {
  const value = object?.[field];
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw schemaViolation(field, `${field} 必须是 ${min} 到 ${max} 的整数`);
  }
  return value;
}

export function optionalInteger(object, field, fallback, options) {
  if (object?.[field] === undefined || object?.[field] === null) return fallback;
  return requireInteger(object, field, options);
}

export function requireArray(object, field) {
  const value = object?.[field];
  if (!Array.isArray(value)) throw schemaViolation(field, `${field} 必须是列表`);
  return value;
}

// A query parameter as a non-negative integer; absent gives the fallback.
export function queryInteger(query, name, fallback, { min = 0, max = Number.MAX_SAFE_INTEGER } = {}) {
  const text = query.get(name);
  if (text === null || text === "") return fallback;
  if (!/^[0-9]+$/.test(text)) throw schemaViolation(name, `${name} 必须是整数`);
  const value = Number(text);
  if (value < min || value > max) throw schemaViolation(name, `${name} 必须是 ${min} 到 ${max} 的整数`);
  return value;
}

export const SHA256_HEX = /^[0-9a-f]{64}$/;
