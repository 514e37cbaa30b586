#!/usr/bin/env bash
# Runs the benchmarks of a test build (scripts/test.sh makes one in
# build-test) under their own X server and session bus, and prints figures.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
if [[ -z "${DISPLAY:-}" ]]; then
  display=:$((190 + RANDOM % 50))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=$display
  sleep 1
fi
export NO_AT_BRIDGE=1
status=0
for bench in "$build"/tests/*_bench; do
  [[ -x "$bench" ]] || continue
  echo "== $(basename "$bench")"
  dbus-run-session -- "$bench" || status=1
done
exit $status
