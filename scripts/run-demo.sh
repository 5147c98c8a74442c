#!/usr/bin/env bash
# Starts the built tool (see demo.sh). Unless QORVAN_SYSTEM already names one,
# the tool runs against a demo emulated system whose printer software suite is
# outdated, with a stand-in suite installer beside it (it works for three
# seconds and asks for a restart) and a harmless "systemctl" first on PATH, so
# that every page can be walked through and nothing restarts the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$BUILD_DIR/app/narvo-update-tool"
DEMO_DIR="$BUILD_DIR/demo"
mkdir -p "$DEMO_DIR/bin"

if [ -z "${QORVAN_SYSTEM:-}" ]; then
    cat >"$DEMO_DIR/system.json" <<'JSON'
{
  "registry": {
    "64": {
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Narvo Tavora Suite_is1": {
        "DisplayVersion": "6.35.0.1500"
      }
    },
    "32": {}
  }
}
JSON
    export QORVAN_SYSTEM="$PWD/$DEMO_DIR/system.json"
fi
if [ ! -e "$BUILD_DIR/app/Suite.exe" ]; then
    printf '#!/bin/sh\n# Demo stand-in for the suite installer.\nsleep 3\nexit 244\n' >"$BUILD_DIR/app/Suite.exe"
    chmod 755 "$BUILD_DIR/app/Suite.exe"
fi
printf '#!/bin/sh\necho "demo: would run systemctl $*" >&2\n' >"$DEMO_DIR/bin/systemctl"
chmod 755 "$DEMO_DIR/bin/systemctl"
export PATH="$PWD/$DEMO_DIR/bin:$PATH"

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
