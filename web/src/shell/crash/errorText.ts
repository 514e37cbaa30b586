// How a thrown value is put into words, for the crash log and the crash
// screen: never an empty line.

import { errorText } from "../../lib/errorText";

const UNKNOWN_ERROR = "未知错误";

/**
 * The readable message of any thrown value: `errorText`, except that an error
 * without a message gives its name, else "未知错误".
 */
export function errorMessageOf(value: unknown): string {
  if (value instanceof Error) return value.message || value.name || UNKNOWN_ERROR;
  return errorText(value);
}

/** The stack of an error object, when it has one. */
export function errorStackOf(value: unknown): string | undefined {
  if (value instanceof Error && typeof value.stack === "string" && value.stack !== "") return value.stack;
  return undefined;
}
