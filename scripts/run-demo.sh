#!/usr/bin/env bash
# Starts the built tool against simulated printers (demo.sh builds first).
#
# Everything lives in a temporary directory that is removed at the end:
# - the printer simulator with five printers: "Narvo100 Front Desk" (up to
#   date), "Narvo200 Back Office" (printer firmware outdated), "Narvo100
#   Badge Room" (LCD firmware outdated), "Narvo100 Counter USB" (both
#   outdated, on an emulated USB device) and "Narvo200 Warehouse" (offline);
# - an emulated system (QORVAN_SYSTEM) whose spooler holds those printers on
#   their TCP and USB ports and whose registry holds an outdated printer
#   software suite, so that the tool goes on to the install page;
# - a copy of the tool with the firmware images (made by the simulator), a
#   stand-in "Suite.exe" (works for three seconds, then asks for a restart)
#   beside it, and a harmless "systemctl" first on PATH.
# With a display the user clicks through. Without one (or with
# QORVAN_DEMO_AUTOPILOT set) the tool clicks through by itself, under Xvfb
# when there is no display, and saves demo-home.png, demo-updating.png,
# demo-update.png, demo-install.png and demo-install-question.png into
# ${DEMO_OUT:-.}. The message log is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
TOOL="$ROOT/$BUILD_DIR/app/narvo-update-tool"
SIM="$ROOT/$BUILD_DIR/tools/printer-sim/qorvan-printer-sim"
OUT=$(mkdir -p "${DEMO_OUT:-.}" && cd "${DEMO_OUT:-.}" && pwd)
for program in "$TOOL" "$SIM"; do
    [ -x "$program" ] || { echo "missing $program: build first (scripts/build.sh)" >&2; exit 1; }
done

DEMO=$(mktemp -d /tmp/narvo-demo.XXXXXX)
SIM_PID=""
cleanup() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "$DEMO"
}
trap cleanup EXIT
mkdir -p "$DEMO/app" "$DEMO/bin" "$DEMO/pipe" "$DEMO/state"

# The printers. The outdated ones take a few seconds to write and restart,
# as a real printer does (shorter, so that the demo does not drag).
cat >"$DEMO/sim.json" <<JSON
{
  "control": {"host": "127.0.0.1", "port": 0},
  "service": {"dir": "$DEMO/pipe"},
  "stateFile": "$DEMO/sim-state.json",
  "printers": [
    {"name": "Narvo100 Front Desk", "model": "Narvo100", "serial": "NV1F00017"},
    {"name": "Narvo200 Back Office", "model": "Narvo200", "serial": "NV2B00342",
     "firmwareVersion": "2125", "firmwareChecksum": "6A1F", "updateMs": 2000, "restartMs": 3000},
    {"name": "Narvo100 Badge Room", "model": "Narvo100", "serial": "NV1B00981",
     "lcdVersion": "1954", "lcdChecksum": "E1D0", "updateMs": 1500, "restartMs": 2500},
    {"name": "Narvo100 Counter USB", "model": "Narvo100", "serial": "NV1U00123", "tcp": false,
     "usb": "$DEMO/usb-lp0", "firmwareVersion": "2120", "firmwareChecksum": "0C3B",
     "lcdVersion": "1950", "lcdChecksum": "D00D", "updateMs": 1500, "restartMs": 2500},
    {"name": "Narvo200 Warehouse", "model": "Narvo200", "serial": "NV2W00005",
     "faults": {"offline": true}}
  ]
}
JSON
"$SIM" --config "$DEMO/sim.json" >"$DEMO/sim.out" 2>"$DEMO/sim.err" &
SIM_PID=$!
for _ in $(seq 1 100); do
    [ -s "$DEMO/sim-state.json" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || { cat "$DEMO/sim.err" >&2; exit 1; }
    sleep 0.1
done
[ -s "$DEMO/sim-state.json" ] || { echo "the printer simulator did not start" >&2; exit 1; }

# The emulated system: the printers in the spooler, their TCP ports in the
# registry, the USB printer's device, and the outdated suite.
python3 - "$DEMO/sim-state.json" "$DEMO/system.json" <<'PY'
import json, sys
ready = json.load(open(sys.argv[1]))
ports_key = ("SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\"
             "Standard TCP/IP Port\\Ports\\")
suite_key = ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
             "Uninstall\\Narvo Tavora Suite_is1")
system = {"registry": {"64": {suite_key: {"DisplayVersion": "6.35.0.1500"}}, "32": {}},
          "spooler": {"printers": [], "ports": [], "drivers": []},
          "usb": {"devices": []}}
spooler = system["spooler"]
for n, p in enumerate(ready["printers"], 1):
    driver = p["model"]
    if p.get("usb"):
        port = "USB%03d" % n
        spooler["ports"].append({"name": port, "monitor": "USB Monitor"})
        system["usb"]["devices"].append({"port": port, "driver": driver, "path": p["usb"]})
    else:
        port = "IP_%s_%d" % (p["host"], p["port"])
        spooler["ports"].append({"name": port, "monitor": "TCPMON.DLL"})
        system["registry"]["64"][ports_key + port] = {"IPAddress": p["host"],
                                                      "PortNumber": p["port"]}
    spooler["printers"].append({"name": p["name"], "port": port, "driver": driver,
                                "uuid": "demo-%d" % n})
    if not any(d["name"] == driver for d in spooler["drivers"]):
        spooler["drivers"].append({"name": driver, "manufacturer": "Qorvan"})
json.dump(system, open(sys.argv[2], "w"), indent=2)
PY

# The tool looks beside its own executable for the firmware and the installer.
cp "$TOOL" "$DEMO/app/narvo-update-tool"
"$SIM" make-image --kind printer --version 2126 --checksum 74CD -o "$DEMO/app/Printer.firm" >/dev/null
"$SIM" make-image --kind lcd --version 1955 --checksum EAEE --size 200000 \
    -o "$DEMO/app/LCD.lcdfirm" >/dev/null
printf '#!/bin/sh\n# Demo stand-in for the suite installer.\nsleep 3\nexit 500\n' >"$DEMO/app/Suite.exe"
printf '#!/bin/sh\necho "demo: would run systemctl $*" >&2\n' >"$DEMO/bin/systemctl"
chmod 755 "$DEMO/app/Suite.exe" "$DEMO/bin/systemctl"

export QORVAN_SYSTEM="$DEMO/system.json"
export QORVAN_PIPE_DIR="$DEMO/pipe"
export QORVAN_STATE_DIR="$DEMO/state"
export XDG_STATE_HOME="$DEMO/state"
export PATH="$DEMO/bin:$PATH"

if [ -n "${DISPLAY:-}" ] && [ -z "${QORVAN_DEMO_AUTOPILOT:-}" ]; then
    "$DEMO/app/narvo-update-tool" || true
else
    export QORVAN_DEMO_AUTOPILOT="$OUT"
    if [ -n "${DISPLAY:-}" ]; then
        echo "The tool walks through its pages by itself."
        "$DEMO/app/narvo-update-tool" || true
    else
        echo "No display: the tool runs under Xvfb and walks through its pages by itself."
        xvfb-run -a -s "-screen 0 1024x768x24" "$DEMO/app/narvo-update-tool" || true
    fi
    echo "Pictures of the pages:"
    for picture in demo-home.png demo-updating.png demo-update.png demo-install.png \
        demo-install-question.png; do
        if [ -f "$OUT/$picture" ]; then
            echo "  $OUT/$picture"
        else
            echo "  $OUT/$picture (not saved)"
        fi
    done
fi
echo "----- message log -----"
cat "$DEMO/state/narvo/NarvoUpdateTool.log" 2>/dev/null || echo "(no message log)"
