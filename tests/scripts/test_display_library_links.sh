#!/usr/bin/env bash
# test_display_library_links.sh ASSISTANT LAUNCHER: the assistant runs as root and shows no
# window, so it must not load Xlib; the launcher must (which shows that the check can see it). Nor
# does the assistant load libsystemd: only the launcher's tray icon talks to the session bus.
set -uo pipefail
display='lib(X11|Xext|xcb)\.so'
needed() { readelf -d "$1" | grep '(NEEDED)'; }
assistant=$(needed "$1") || { echo "FAIL: cannot read the libraries of $1"; exit 1; }
launcher=$(needed "$2") || { echo "FAIL: cannot read the libraries of $2"; exit 1; }
if grep -E "$display" <<<"$assistant"; then
  echo "FAIL: $1 loads a display library"
  exit 1
fi
if grep -E 'libsystemd\.so' <<<"$assistant"; then
  echo "FAIL: $1 loads libsystemd"
  exit 1
fi
if ! grep -qE "$display" <<<"$launcher"; then
  echo "FAIL: $2 shows no display library: the check sees nothing"
  exit 1
fi
echo "the assistant loads no display library and no libsystemd; the launcher loads a display library"
