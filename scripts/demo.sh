#!/usr/bin/env bash
# Sets everything up, builds and starts the update tool against simulated
# printers (see run-demo.sh). Without a display it runs under Xvfb, walks
# through its pages by itself and saves pictures of them (demo-*.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec bash scripts/run-demo.sh "$@"
