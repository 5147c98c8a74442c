#!/usr/bin/env bash
# Sets everything up, builds and starts the update tool. Without a display it
# runs under Xvfb and saves a screenshot to ${DEMO_SCREENSHOT:-demo.png}.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec bash scripts/run-demo.sh "$@"
