#!/usr/bin/env bash
# Runs the slow-card benchmark on a virtual display.
# Usage: bench/slowcard/run.sh [build dir] [card folder] [--stacks] [--cases LIST]
#        [--program-on-card]   (the bench's own options; see its --help)
# As root the card's reads are limited to 40 MiB/s and the page cache is
# dropped before each cold case; otherwise it says so and runs unlimited.
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
card="${2:-/tmp/tavolix-slowcard}"
cmake --build "$build" --target tavolix-bench-slowcard
# Groups left by an interrupted run (empty ones only: rmdir refuses others).
for g in /sys/fs/cgroup/blkio/tavolix-slowcard-* /sys/fs/cgroup/tavolix-slowcard-* \
         /sys/fs/cgroup/unified/tavolix-slowcard-*; do
  [ -d "$g" ] && rmdir "$g" 2>/dev/null || true
done
exec timeout --kill-after=30 900 xvfb-run -a -s "-screen 0 1600x900x24" \
  env QT_QPA_PLATFORM=xcb "$build/bench/slowcard/tavolix-bench-slowcard" "${@:3}" "$card"
