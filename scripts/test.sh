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

run_suite() {
    local flavour=$1 dir=$2
    shift 2
    echo "=== $flavour build"
    "$root/scripts/build.sh" "$flavour" >/dev/null
    echo "=== $flavour tests"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

run_suite normal "$root/build"
run_suite asan "$root/build-asan"
run_suite tsan "$root/build-tsan" -L threads

if [ "$status" -ne 0 ]; then
    echo "TESTS FAILED"
else
    echo "ALL TESTS PASSED"
fi
exit "$status"
