#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [normal|asan|tsan]   -> build/, build-asan/, build-tsan/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-normal}
case "$flavour" in
    normal) dir="$root/build"; sanitize="" ;;
    asan)   dir="$root/build-asan"; sanitize="address" ;;
    tsan)   dir="$root/build-tsan"; sanitize="thread" ;;
    *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLIX_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
