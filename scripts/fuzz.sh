#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a
# bounded time, starting from its seeds in tests/fuzz/seeds/<name>/. Not part
# of CI. A crash leaves its input in build-fuzz/crashes/<name>/: turn it into
# a row of the matching test table, then mend the reader.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(agent_request_fuzzer cli_answer_fuzzer sql_values_fuzzer asset_path_fuzzer)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (Debian: apt-get install clang)" >&2
  exit 2
fi

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 1
cmake --build build-fuzz -j8 --target "${targets[@]}" || exit 1

status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  crashes=build-fuzz/crashes/$target
  mkdir -p "$corpus" "$crashes"
  echo "== $target: ${seconds}s"
  # The working corpus grows in build-fuzz; the seeds stay as they are.
  if ! "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$crashes/" "$corpus" "tests/fuzz/seeds/$target" 2>"build-fuzz/$target.log"; then
    echo "$target: found a failure; see build-fuzz/$target.log and $crashes/" >&2
    status=1
  fi
  tail -n 2 "build-fuzz/$target.log"
done
exit $status
