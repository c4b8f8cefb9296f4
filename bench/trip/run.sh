#!/usr/bin/env bash
# Runs the trip benchmark on a virtual display.
# Usage: bench/trip/run.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
cmake --build "$build" --target tavolix-bench-trip
exec timeout --kill-after=30 600 xvfb-run -a -s "-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 "$build/bench/trip/tavolix-bench-trip"
