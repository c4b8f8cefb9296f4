#!/usr/bin/env bash
# One command: set up, build, and run every test (ends with CTest's summary).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
build="${TAVOLIX_BUILD_DIR:-$here/../build}"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy QTWEBENGINE_DISABLE_SANDBOX=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" </dev/null
