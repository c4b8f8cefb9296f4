#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one
# for a bounded time. Usage: bench/telemetry/run-fuzz.sh [SECONDS_EACH] [BUILD_DIR]
# A crash stops the script with the fuzzer's report and the input saved in
# the build folder.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DTAVOLIX_FUZZ=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
for target in fuzz_search fuzz_layout fuzz_sidecar_line fuzz_reader_kx520mov fuzz_reader_kx520avi \
              fuzz_reader_kx310p fuzz_reader_kx640t fuzz_reader_pv750 fuzz_repair_walker; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    # seeds: a few tags and blocks the readers look for
    printf 'RIFF\0\0\0\0gpsagps0\100\0\0\0gseagsen\006\0\0\0\001\002\003\004\005\006' > "$corpus/seed-avi"
    printf '\0\0\0\020gpsa\0\0\0\050gps0\0\0\0\0\0\0\0\0gsea\0\0\0\016gsen\0\0\0\0\001\002\003' > "$corpus/seed-mov"
    printf 'freeGPS0123456789012345678901234567890123456789012345678901234567890123456789' > "$corpus/seed-free"
    printf '12,30,45,u,u,3735.125,u,12700.5,42.5,u,23,4,1,-5,10,100\r\n1,2,3\n' > "$corpus/seed-txt"
    # containers: atoms around media data, RIFF lists around a movi list
    printf '\0\0\0\020ftypqt  \0\0\0\0\0\0\0\020mdatgpsagps0\0\0\0\020gpsa\0\0\0\010gps0' > "$corpus/seed-atoms"
    printf 'RIFF\064\0\0\0AVI LIST\014\0\0\0moviJUNK\0\0\0\0gpsa\014\0\0\0gps0\004\0\0\0abcd' > "$corpus/seed-riff"
    echo "== $target ($seconds s)"
    (cd "$build" && "./$target" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 \
        -timeout=10 -print_final_stats=1 "$corpus" 2>&1 | grep -E "^(Done|stat::number_of_executed_units|==|SUMMARY)|ERROR" || true)
    if ls "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$build"/oom-* >/dev/null 2>&1; then
        echo "$target found a problem: see $build" >&2
        exit 1
    fi
done
echo "all fuzz targets ran clean"
