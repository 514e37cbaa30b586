// A handler's answer with its own status, headers or raw bytes; any other
// value a handler returns is answered as JSON with 200, and null with 204.

export const REPLY = Symbol("reply");

export function reply(status, { json, bytes, headers = {} } = {}) {
  return { [REPLY]: true, status, json, bytes, headers };
}
