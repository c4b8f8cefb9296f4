#!/usr/bin/env bash
# Runs the playback benchmark on a virtual display. Usage: bench/playback/run.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
cmake --build "$build" --target tavolix-bench-playback
exec xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb "$build/bench/playback/tavolix-bench-playback"
