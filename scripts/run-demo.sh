#!/usr/bin/env bash
# Starts the built tool (see demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$BUILD_DIR/app/narvo-update-tool"
if [ -n "${DISPLAY:-}" ]; then
    exec "$TOOL"
fi
echo "No display: running under Xvfb; a screenshot goes to ${DEMO_SCREENSHOT:-demo.png}"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
    \"$TOOL\" & pid=\$!
    sleep \${DEMO_SECONDS:-4}
    xwd -root -silent | convert xwd:- \"${DEMO_SCREENSHOT:-demo.png}\"
    kill \$pid 2>/dev/null || true
    wait \$pid 2>/dev/null || true
"
