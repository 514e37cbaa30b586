#!/usr/bin/env bash
# Installs everything, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$(nproc)"
exec build-release/desktop-app/tarnwick_desktop "$@"
