#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz) and runs each for a fixed
# time on its seed corpus; a crash, a sanitizer report, a leak or a broken
# property of a parser fails the run.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  time per target (default 10, as CI runs it; 600 for a longer run)
#   TARGET   only these targets (fuzz_status_block, ...); default all
# Environment: JOBS (parallel build), FUZZ_DIR (build directory, default
# build-fuzz), FUZZ_ARGS (extra libFuzzer arguments, e.g. "-jobs=2 -workers=2").
#
# The seed corpus fuzz/corpus/<target>/ is read only; inputs found during a
# run go to <build dir>/corpus/<target>/, crash inputs to
# <build dir>/crashes/<target>/ (add a fixed crash input to the seed corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SECONDS_PER_TARGET=${1:-10}
shift || true
JOBS=${JOBS:-$(nproc)}
FUZZ_DIR=${FUZZ_DIR:-build-fuzz}

# The fuzz build needs clang and its runtimes on top of the usual packages.
bash scripts/setup.sh clang

start=$SECONDS
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" \
    -DQORVAN_BUILD_FUZZ=ON -DQORVAN_BUILD_TESTS=OFF -DQORVAN_BUILD_APP=OFF \
    -DQORVAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$FUZZ_DIR" --parallel "$JOBS" --target qorvan_fuzz
built=$SECONDS

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

# Longest input per target (libFuzzer cuts every input, seeds included, to
# it). Input that a spooler, the print service or a system file may hand
# over without any bound may be 1 MiB, so that faults only a long input
# shows can be found (the USB URI split once overflowed the stack on a URI
# of some 20 KB; its seed is 64 KiB); a printer's reply fills a 1 KiB buffer
# per read, so 64 KiB covers many reads. libFuzzer begins with short inputs
# and lengthens them slowly, so a brief run still spends its time on them.
max_len_of() { # target
    case $1 in
    fuzz_usb_uri | fuzz_service_response | fuzz_service_transport | fuzz_scan_response | \
        fuzz_emulated_system) echo $((1024 * 1024)) ;;
    fuzz_reply_copy) echo $((64 * 1024)) ;;
    *) echo 8192 ;;
    esac
}

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
result=0
for target in "${targets[@]}"; do
    seeds=$ROOT/fuzz/corpus/$target
    work=$ROOT/$FUZZ_DIR/corpus/$target
    crashes=$ROOT/$FUZZ_DIR/crashes/$target
    mkdir -p "$work" "$crashes"
    echo "fuzz: $target for ${SECONDS_PER_TARGET} s"
    # shellcheck disable=SC2086
    if ! "$FUZZ_DIR/fuzz/$target" "$work" "$seeds" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len_of "$target")" -print_final_stats=1 \
        -artifact_prefix="$crashes/" ${FUZZ_ARGS:-} >"$ROOT/$FUZZ_DIR/$target.log" 2>&1; then
        echo "fuzz: $target FAILED; log $FUZZ_DIR/$target.log, inputs in $crashes" >&2
        tail -n 60 "$ROOT/$FUZZ_DIR/$target.log" >&2
        result=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$ROOT/$FUZZ_DIR/$target.log" | tail -n 1
    fi
done
echo "fuzz: build $((built - start)) s, runs $((SECONDS - built)) s"
exit $result
