#!/usr/bin/env bash
# Installs what is missing, builds nolix and runs every test: once in a normal build, once under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the thread-labelled tests under ThreadSanitizer;
# then runs each libFuzzer target of fuzz/ for a short fixed time (NOLIX_FUZZ_SECONDS, default 20).
# The last line counts the tests of all runs, each fuzz target as one: "tests: N passed, N failed, N skipped"
# (a skipped test found something it needs missing, root rights for one, and checked nothing).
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
skipped=0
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
    # ctest's summary: "N% tests passed, F tests failed out of T"; its T and its "passed" include the
    # skipped tests.
    local summary total bad skips
    summary=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$summary" ]; then
        bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        total=$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$summary")
        skips=$(count_skipped "$log")
        passed=$((passed + total - bad - skips))
        failed=$((failed + bad))
        skipped=$((skipped + skips))
    fi
}

# The number of skipped tests in a ctest log: ctest lists them after "The following tests did not
# run:", one "  N - name (Skipped)" a line (disabled tests are listed there too, and not counted).
count_skipped() {
    awk '/^The following tests did not run:/ { listing = 1; next }
         listing && !/^[[:space:]]+[0-9]+ - / { listing = 0 }
         listing && / \(Skipped\)$/ { count++ }
         END { print count + 0 }' "$1"
}

# Builds the fuzz targets with clang in build-fuzz and runs each on a copy of its seed corpus (the
# repository is not written). Each target counts as one test; one that finds a crash, a hang or a
# broken property fails, and its log tail and the input it saved are shown.
run_fuzz() {
    local dir="$root/build-fuzz" seconds=${NOLIX_FUZZ_SECONDS:-20}
    echo "=== fuzz build"
    if ! CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLIX_FUZZ=ON \
        >/dev/null || ! cmake --build "$dir" -j "$jobs" --target fuzz_targets >/dev/null; then
        echo "fuzz: the build failed"
        status=1
        failed=$((failed + 1))
        return
    fi
    echo "=== fuzz runs, $seconds s each"
    local work source name out stats runs finding targets=0 clean=0
    work=$(mktemp -d)
    # Every target of fuzz/ runs, one without seeds from an empty corpus.
    for source in "$root"/fuzz/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        name=${name#fuzz_}
        out="$work/$name"
        targets=$((targets + 1))
        mkdir -p "$out/findings" "$out/tmp" "$out/corpus"
        if [ -d "$root/fuzz/corpus/$name" ]; then
            cp -r "$root/fuzz/corpus/$name/." "$out/corpus/"
        fi
        runs=0
        if TMPDIR="$out/tmp" "$dir/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$out/findings/" "$out/corpus" >"$out/log" 2>&1; then
            stats=$(grep -E '^Done [0-9]+ runs' "$out/log" | tail -1 || true)
            runs=$(sed -E 's/^Done ([0-9]+) runs.*/\1/' <<<"${stats:-Done 0 runs}")
        fi
        # A target that exits with 0 but never ran an input has tested nothing: that fails too.
        if [ "$runs" -gt 0 ]; then
            echo "fuzz_$name: passed ($stats)"
            clean=$((clean + 1))
            passed=$((passed + 1))
        else
            echo "fuzz_$name: FAILED"
            tail -40 "$out/log"
            for finding in "$out"/findings/*; do
                if [ -f "$finding" ]; then
                    echo "input $(basename "$finding") (base64): $(base64 -w0 "$finding")"
                fi
            done
            status=1
            failed=$((failed + 1))
        fi
    done
    rm -rf "$work"
    echo "fuzz: $clean of $targets targets ran clean for $seconds s each"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}
# The desktop tools' tests draw their windows without a display.
export QT_QPA_PLATFORM=offscreen

run_suite normal "$root/build"
run_suite asan "$root/build-asan"
run_suite tsan "$root/build-tsan" -L threads
run_fuzz

[ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit "$status"
