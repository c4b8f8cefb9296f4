#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine and builds the program folder.
# Used by run-viewer.sh and run-tests.sh; safe to run again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${TAVOLIX_BUILD_DIR:-$root/build}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq </dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# Front-end packages for the route map page (pinned by package-lock.json).
if [ -f "$root/src/map/page/package.json" ]; then
  (cd "$root/src/map/page" && npm ci --no-audit --no-fund </dev/null)
fi

echo "== configuring and building in $build"
cmake -S "$root" -B "$build" -G Ninja ${TAVOLIX_CMAKE_ARGS:-} </dev/null
cmake --build "$build" </dev/null

# The desktop entry, so a file manager offers the viewer for recordings and
# folders: for every user when run as root, else for this user.
if [ -f "$build/tavolix/tavolix.desktop" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apps=/usr/local/share/applications
  else
    apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  fi
  install -D -m 644 "$build/tavolix/tavolix.desktop" "$apps/tavolix.desktop"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
  echo "== desktop entry installed: $apps/tavolix.desktop"
fi
