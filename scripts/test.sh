#!/usr/bin/env bash
# Installs what is missing, builds nolix and runs every test: once in a normal build, once under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the thread-labelled tests under ThreadSanitizer.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
source "$root/scripts/deps.sh"
nolix_install_packages

jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_suite() {
    local flavour=$1 dir=$2
    shift 2
    echo "=== $flavour build"
    "$root/scripts/build.sh" "$flavour" >/dev/null || { status=1; failed=$((failed + 1)); return; }
    echo "=== $flavour tests"
    set +e
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" "$@") 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    set -e
    # ctest's summary: "N% tests passed, F tests failed out of T"
    local summary total bad
    summary=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$summary" ]; then
        bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}
# The desktop tools' tests draw their windows without a display.
export QT_QPA_PLATFORM=offscreen

run_suite normal "$root/build"
run_suite asan "$root/build-asan"
run_suite tsan "$root/build-tsan" -L threads

[ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
echo "tests: $passed passed, $failed failed"
exit "$status"
