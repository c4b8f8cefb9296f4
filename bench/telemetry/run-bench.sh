#!/bin/sh
# Telemetry benchmarks on ~200 MB recordings of every model.
# Usage: bench/telemetry/run-bench.sh [BUILD_DIR] [CARD_DIR]
# BUILD_DIR defaults to build-telemetry; CARD_DIR, when absent, is written
# with tavolix-samplecard --big (about 1 GB) and removed afterwards.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-telemetry}
card=${2:-}
cmake --build "$build" -j2 --target tavolix_bench_telemetry tavolix_bench_cli tavolix-cli \
    tavolix-samplecard >/dev/null
# Whole process against cat on generated recordings of every model (written
# to and removed from the temporary folder by the bench itself).
"$build/bench/telemetry/tavolix_bench_cli" "$build/tavolix/tavolix-cli" 200
cleanup=""
if [ -z "$card" ]; then
    card=$(mktemp -d)
    cleanup=$card
    "$build/tavolix/tavolix-samplecard" "$card/big" --big >/dev/null
    "$build/tavolix/tavolix-samplecard" "$card/small" >/dev/null
fi
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"' EXIT
small=$(find "$card/small" -name 'FILE0001.MOV' | head -n 1)
set -- $(find "$card/big" -type f \( -name '*.MOV' -o -name '*.MP4' -o -name '*.AVI' \) | sort)
if [ -n "$small" ]; then
    "$build/bench/telemetry/tavolix_bench_telemetry" --small "$small" "$@"
else
    "$build/bench/telemetry/tavolix_bench_telemetry" "$@"
fi
