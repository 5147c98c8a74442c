#!/usr/bin/env bash
# Sets everything up, builds and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Most tests wait on sockets, sleeps and child processes: twice as many as
# there are cores keep the cores busy.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel $(($(nproc) * 2)) --timeout 600
