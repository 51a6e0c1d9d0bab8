#!/usr/bin/env bash
# Saves a screenshot of every page of the default theme into OUT (default: screenshots/): builds
# the screenshot tool, starts a private Xvfb and shows each page there in a real X window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-screenshots}")
cd "$root"
command -v Xvfb >/dev/null || { echo "screenshots: Xvfb is missing (bash scripts/setup.sh)" >&2; exit 1; }
BUILD_TARGETS="skin-screens" bash scripts/build.sh build >/dev/null

# The first free display number.
number=90
while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${number}" ] && break
  sleep 0.1
done
DISPLAY=":$number" build/skin-screens build/resources/archive "$out"
