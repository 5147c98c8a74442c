#!/usr/bin/env bash
# Sets everything up, builds and runs all tests.
# Environment: QORVAN_LONG_TESTS (default 1: also the update page's case that
# waits out the library's 240 s after a download; 0 leaves it out), BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The long case runs beside the others; the tests look only at whether the
# variable is set.
if [ "${QORVAN_LONG_TESTS:-1}" = 0 ]; then
    unset QORVAN_LONG_TESTS
else
    export QORVAN_LONG_TESTS=1
fi
# Most tests wait on sockets, sleeps and child processes: twice as many as
# there are cores keep the cores busy.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel $(($(nproc) * 2)) --timeout 600
