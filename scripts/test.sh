#!/usr/bin/env bash
# Installs everything, builds the test build and runs every test: the native
# tests and the end-to-end tests through CTest, the front-end's checks and
# tests through npm. Starts its own X server and session bus.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TEST_BUILD=ON || exit 1
cmake --build build-test -j"$(nproc)" || exit 1

if [[ -z "${DISPLAY:-}" ]]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
fi
export NO_AT_BRIDGE=1

status=0
(cd web && npm run --silent typecheck && npm run --silent lint) || status=1
web_log=$(mktemp)
(cd web && NO_COLOR=1 npx vitest run 2>&1) | tee "$web_log"
((PIPESTATUS[0] == 0)) || status=1
native_log=$(mktemp)
dbus-run-session -- ctest --test-dir build-test --output-on-failure -j"$(nproc)" 2>&1 | tee "$native_log"
((PIPESTATUS[0] == 0)) || status=1

echo
echo "== Summary =="
grep -E '^ *(Test Files|Tests) ' "$web_log" | sed 's/^/front-end: /'
grep -E 'tests passed|tests failed' "$native_log" | sed 's/^/native: /'
exit $status
