#!/usr/bin/env bash
# The sanitizer runs: every UI-free test under AddressSanitizer and UBSan, and
# the thread tests (telemetry workers, the player) under ThreadSanitizer.
# Assumes scripts/setup.sh has run (packages present).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
base="${TAVOLIX_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

echo "== AddressSanitizer + UBSan: UI-free tests"
cmake -S "$root" -B "$base-asan" -G Ninja -DTAVOLIX_ASAN=ON -DTAVOLIX_GUI=OFF -DTAVOLIX_BENCH=OFF \
  ${TAVOLIX_CMAKE_ARGS:-} </dev/null >/dev/null
cmake --build "$base-asan" </dev/null
# The repair's table of healthy cuts walks whole samples; the damaged and bad
# inputs, which meet the walker's edges, stay. The main run has every row.
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$base-asan" --output-on-failure -j"$(nproc)" \
  -E 'RepairCut\.' </dev/null

echo "== ThreadSanitizer: the thread reaper, workers and player"
cmake -S "$root" -B "$base-tsan" -G Ninja -DTAVOLIX_TSAN=ON -DTAVOLIX_BENCH=OFF \
  ${TAVOLIX_CMAKE_ARGS:-} </dev/null >/dev/null
cmake --build "$base-tsan" --target platform_tests tavolix_telemetry_tests tavolix_player_tests clip_export_tests export_tests </dev/null
# FFmpeg, SDL and Qt are not instrumented; their own hand-offs are suppressed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/player/tsan.supp"
ctest --test-dir "$base-tsan/tests/platform" --output-on-failure -j"$(nproc)" -R 'ThreadReaper|AtomicFile' </dev/null
ctest --test-dir "$base-tsan/tests/telemetry" --output-on-failure -j"$(nproc)" -R 'Workers|TelemetryCatalogue|ExtractCurrentFile|OnDemandReader' </dev/null
# Real-time figures (speed, pace, the length of a play to the end) mean
# nothing at the instrumented pace (a play to the end checks the pace of its
# reports); the main run checks them.
# The seek table's paused seeks run the same threads as its seeks while
# playing, which stay.
timing='paused_seek|PlaybackRunsAtRealTime|SpeedTwoCoversTenSecondsInAboutFive|SpeedChangeDuringPlayKeepsPositionContinuous|CutShortFiles|play_to_the_end|mjpeg_adpcm_avi_paused_seek_to_middles'
ctest --test-dir "$base-tsan/tests/player" --output-on-failure -j"$(nproc)" -E "$timing" </dev/null
ctest --test-dir "$base-tsan/tests/export" --output-on-failure -R 'ClipExport\.Job|FileCopyJob' </dev/null
