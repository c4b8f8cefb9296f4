#!/usr/bin/env bash
# One command for a newcomer: set up, build, and start the viewer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/setup.sh"
build="${TAVOLIX_BUILD_DIR:-$here/../build}"
program="$build/tavolix"
if [ -x "$program/tavolix-samplecard" ]; then
  "$program/tavolix-samplecard" "$program/samplecard" >/dev/null
  echo "== a sample card is ready to open: $program/samplecard"
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== no display found; starting the viewer on a virtual one (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program/tavolix"
fi
exec "$program/tavolix"
