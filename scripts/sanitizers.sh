#!/usr/bin/env bash
# Builds and runs the sanitizer variants; any sanitizer report fails.
#
#   asan  every test under AddressSanitizer, UndefinedBehaviorSanitizer and
#         LeakSanitizer, in build-asan (the printer simulator and the tool
#         that the tests start are instrumented too)
#   tsan  the tests of concurrent paths under ThreadSanitizer, in build-tsan
#
# Usage: scripts/sanitizers.sh [asan] [tsan]     (no argument: both)
# Environment: JOBS (parallel builds and tests, default nproc),
#              ASAN_DIR, TSAN_DIR (build directories).
#
# The variants are clang Debug builds at -O1 with line tables only, without
# the benchmarks (clang builds them in about half the time g++ takes).
# Reports of every process go to files under <build dir>/sanitizer-reports/,
# so a report of a child process fails the stage as well, even when the test
# that started it passed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
ASAN_DIR=${ASAN_DIR:-build-asan}
TSAN_DIR=${TSAN_DIR:-build-tsan}
export QT_QPA_PLATFORM=offscreen

# The tests of concurrent paths, "program gtest-pattern" per line: many
# threads on the library log and the tool's message log, connections and
# transports used in parallel, many handles of the C interface at once
# (test_parallel), concurrent enumerations (the shared parse of the emulated
# system, a private CUPS) and service calls, the update page's queue.
# Only these programs are built in the ThreadSanitizer variant.
TSAN_TESTS=(
    "test_core LogFixture.*"
    "test_discovery DataFile.*:Emulated.TwoEnumerationsAtOnceAgreeAfterwards:Reuse.*"
    "test_cups Cups.ConcurrentCreationKeepsOneIdentifierPerPrinter"
    "test_exchange IpTransport.*:Session.*"
    "test_library *"
    "test_parallel *"
    "test_service QorServiceTest.*"
    "test_usb OverlappedIoTest.*"
    "test_app MessageLogTest.*:UpdatePage.*"
)

configure() { # dir, extra cmake arguments...
    local dir=$1
    shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" \
        -DQORVAN_BUILD_BENCH=OFF "$@" >/dev/null
}

# Fails when any process wrote a report.
check_reports() { # dir
    local reports=("$1"/sanitizer-reports/*)
    if [ -e "${reports[0]}" ]; then
        echo "sanitizer reports:" >&2
        for r in "${reports[@]}"; do
            echo "---- $r" >&2
            cat "$r" >&2
        done
        return 1
    fi
}

reset_reports() { # dir
    rm -rf "$1/sanitizer-reports"
    mkdir -p "$1/sanitizer-reports"
}

run_asan() {
    local start=$SECONDS
    configure "$ASAN_DIR" -DQORVAN_SANITIZE=address
    # The test discovery runs the test programs during the build.
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    cmake --build "$ASAN_DIR" --parallel "$JOBS"
    local built=$SECONDS
    reset_reports "$ASAN_DIR"
    local reports=$ROOT/$ASAN_DIR/sanitizer-reports
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_invalid_pointer_pairs=0:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    local status=0
    # Most tests wait on sockets, sleeps and child processes: twice as many
    # as there are cores keep the cores busy.
    ctest --test-dir "$ASAN_DIR" --output-on-failure --parallel $((JOBS * 2)) --timeout 900 || status=1
    unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
    check_reports "$ASAN_DIR" || status=1
    echo "asan: build $((built - start)) s, tests $((SECONDS - built)) s"
    return $status
}

run_tsan() {
    local start=$SECONDS
    configure "$TSAN_DIR" -DQORVAN_SANITIZE=thread
    local targets=(qorvan-printer-sim)
    local entry
    for entry in "${TSAN_TESTS[@]}"; do
        targets+=("${entry%% *}")
    done
    # Only the programs with concurrent paths (and what they start).
    mapfile -t targets < <(printf '%s\n' "${targets[@]}" | sort -u)
    cmake --build "$TSAN_DIR" --parallel "$JOBS" --target "${targets[@]}"
    local built=$SECONDS
    reset_reports "$TSAN_DIR"
    local reports=$ROOT/$TSAN_DIR/sanitizer-reports
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp:log_path=$reports/tsan"
    # The programs run side by side (most of their time is spent waiting),
    # each into its own log, printed when it ends.
    local status=0 running=0 i
    local -a pids=() logs=() names=()
    for entry in "${TSAN_TESTS[@]}"; do
        local program=${entry%% *} filter=${entry#* }
        local binary
        binary=$(find "$TSAN_DIR/tests" -name "$program" -type f -perm -u+x | head -n1)
        if [ -z "$binary" ]; then
            echo "tsan: $program not built" >&2
            status=1
            continue
        fi
        if [ $running -ge $((JOBS * 2)) ]; then
            wait -n || true
            running=$((running - 1))
        fi
        local log=$ROOT/$TSAN_DIR/$program.tsan.log
        timeout 900 "$binary" --gtest_brief=1 "--gtest_filter=$filter" >"$log" 2>&1 &
        pids+=($!)
        logs+=("$log")
        names+=("$program --gtest_filter=$filter")
        running=$((running + 1))
    done
    for i in "${!pids[@]}"; do
        local code=0
        wait "${pids[$i]}" || code=$?
        echo "tsan: ${names[$i]}: exit $code"
        if [ $code -eq 0 ]; then
            tail -n 3 "${logs[$i]}"
        else
            # The brief output holds only the failures: show them whole.
            head -n 300 "${logs[$i]}"
            status=1
        fi
    done
    unset TSAN_OPTIONS
    check_reports "$TSAN_DIR" || status=1
    echo "tsan: build $((built - start)) s, tests $((SECONDS - built)) s"
    return $status
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)
result=0
for stage in "${stages[@]}"; do
    case $stage in
    asan) run_asan || result=1 ;;
    tsan) run_tsan || result=1 ;;
    *)
        echo "unknown stage: $stage (asan, tsan)" >&2
        exit 2
        ;;
    esac
done
exit $result
