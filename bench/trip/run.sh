#!/usr/bin/env bash
# Runs the trip benchmarks on a virtual display: the map page alone, then
# the window with its map.
# Usage: bench/trip/run.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
cmake --build "$build" --target tavolix-bench-trip tavolix-bench-trip-window
run() {
  timeout --kill-after=30 600 xvfb-run -a -s "-screen 0 1600x900x24" \
    env QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 SDL_AUDIODRIVER=dummy "$@"
}
run "$build/bench/trip/tavolix-bench-trip"
run "$build/bench/trip/tavolix-bench-trip-window"
