#!/usr/bin/env bash
# The include check: the tree passes; a planted upward include or a misplaced OS or display header
# fails it, both in a copy of the real tree and in small fixtures that show each rule.
set -uo pipefail
root=$1
check="$root/scripts/check_includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$check" "$root" >"$work/out" 2>&1 || fail "the tree does not pass: $(cat "$work/out")"

# A copy of the real tree with one upward include planted into the OS layer.
mkdir "$work/copy"
for folder in platform gfx common window_system plain_controls skin launcher assistant tools; do
  cp -r "$root/$folder" "$work/copy/"
done
echo '#include "launcher/core/logic/logic.h"' >>"$work/copy/platform/files/file.h"
if bash "$check" "$work/copy" >"$work/out" 2>&1; then
  fail "a planted upward include in platform/files/file.h passed"
elif ! grep -q '^platform/files/file.h:[0-9]*: platform/ may not include launcher/core/logic/logic.h' "$work/out"; then
  fail "the planted include is not named: $(cat "$work/out")"
fi

# One file per case: path, include line, expected verdict.
while IFS='|' read -r path line verdict; do
  [ -n "$path" ] || continue
  rm -rf "$work/case" && mkdir -p "$work/case/$(dirname "$path")"
  echo "$line" >"$work/case/$path"
  if bash "$check" "$work/case" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  [ "$got" = "$verdict" ] || fail "$path with $line: expected $verdict, got $got: $(cat "$work/out")"
  # A refusal names the file and line it is about, so it was read, not skipped.
  if [ "$verdict" = fail ] && ! grep -q "^$path:1: \|^${path%%/*}/: " "$work/out"; then
    fail "$path with $line: the refusal does not name it: $(cat "$work/out")"
  fi
done <<'CASES'
platform/files/a.cpp|#include "window_system/window.h"|fail
platform/files/a.cpp|#include "platform/text/text.h"|pass
window_system/a.cpp|#include "plain_controls/plain_button.h"|fail
window_system/a.cpp|#include "window_system/x11/x11_display.h"|fail
window_system/a.cpp|#include "window_system/offscreen/offscreen_backend.h"|fail
window_system/x11/a.cpp|#include "window_system/window.h"|pass
window_system/x11/a.cpp|#include <X11/Xlib.h>|pass
plain_controls/dialogs/box_x11.cpp|#include "window_system/x11/x11_display.h"|pass
plain_controls/dialogs/box.cpp|#include "window_system/x11/x11_display.h"|fail
plain_controls/a.cpp|#include "skin/skin_form.h"|fail
common/a.cpp|#include "gfx/bitmap.h"|fail
common/a.cpp|#include "window_system/message.h"|fail
assistant/a.cpp|#include "skin/skin_form.h"|fail
assistant/a.cpp|#include "window_system/message.h"|pass
skin/a.cpp|#include "launcher/core/logic/logic.h"|fail
launcher/a.cpp|#include "skin/skin_form.h"|pass
launcher/a.cpp|#include "assistant/assistant_context.h"|fail
launcher/a.cpp|#include <unistd.h>|fail
launcher/a.cpp|#include <curl/curl.h>|fail
launcher/a.cpp|#include <systemd/sd-bus.h>|fail
platform/desktop/a.cpp|#include <systemd/sd-bus.h>|pass
skin/a.cpp|#include <X11/Xlib.h>|fail
skin/a_x11.cpp|#include <X11/Xlib.h>|fail
launcher/a_x11.cpp|#include "window_system/x11/x11_display.h"|fail
plain_controls/a_x11.cpp|#include <X11/Xlib.h>|pass
window_system/a.cpp|#include <sys/socket.h>|fail
window_system/a_posix.cpp|#include <sys/socket.h>|pass
platform/a_posix.cpp|#include <sys/stat.h>|pass
gfx/a.cpp|#include "platform/files/file.h"|fail
platform/a.cpp|#include "../window_system/window.h"|fail
platform/files/a.cpp|#include "platform/../window_system/window.h"|fail
platform/files/a.cpp|#include "file.h"|fail
launcher/a.cpp|#include "tests/support/test_env.h"|fail
assistant/a.cpp|#include <window_system/x11/x11_display.h>|fail
common/a.cpp|#include <launcher/core/logic/logic.h>|fail
skin/a.cpp|#include <X11/Xlib.h>  // beside "platform/files/file.h"|fail
platform/a.cpp|#include "platform/files/file.h"  /* not <X11/Xlib.h> */|pass
assistant/a.hpp|#include <X11/Xlib.h>|fail
common/a.cc|#include "skin/skin_form.h"|fail
window_system/a.h|#include_next "plain_controls/plain_button.h"|fail
launcher/a.cpp|#  include <net/if.h>|fail
newfolder/a.cpp|#include <X11/Xlib.h>|fail
CASES

[ "$failures" = 0 ] && echo "include check: every case as expected"
exit $((failures > 0))
