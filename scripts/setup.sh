#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12.
# With the argument "clang", also clang and its sanitizer and fuzzer
# runtimes, which the sanitizer and fuzz builds use.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
    build-essential cmake pkg-config ninja-build
    qtbase5-dev qttools5-dev qttools5-dev-tools
    libpoco-dev libssl-dev libcups2-dev cups cups-daemon cups-client cups-bsd
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth x11-apps imagemagick python3 util-linux tzdata
)
if [ "${1:-}" = clang ]; then
    packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
