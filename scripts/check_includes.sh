#!/usr/bin/env bash
# check_includes.sh [ROOT]: fails when a source file includes a floor above its own, or when an OS,
# libcurl or display header appears outside the layer that wraps it. The floors are drawn in
# ARCHITECTURE.md; keep the table below and that picture together.
# Prints one line per fault (file:line: what and why) and exits 1; exits 0 on a clean tree.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Each floor and the floors its files may include (its own is always allowed).
# A *_x11.cpp file of plain_controls/ may also include the X11 backend and Xlib: it is built into
# the display library.
floors='
platform                  -
gfx                       -
common                    platform
window_system             platform gfx
window_system/offscreen   window_system platform gfx
window_system/x11         window_system platform gfx
plain_controls            window_system platform gfx
skin                      plain_controls window_system platform gfx common
launcher                  skin plain_controls window_system platform gfx common
assistant                 window_system platform common
tools                     launcher assistant skin plain_controls window_system window_system/offscreen window_system/x11 platform gfx common
'

# The top-level folders of the floors above, in the table's order.
folders=()
for folder in $(awk 'NF { sub(/\/.*/, "", $1); if (!seen[$1]++) print $1 }' <<<"$floors"); do
  [ -d "$folder" ] && folders+=("$folder")
done
exts=(h hh hpp hxx inl ipp tpp inc c cc cpp cxx)
names=()
for ext in "${exts[@]}"; do names+=(-o -name "*.$ext"); done
# A new source folder needs a floor: one the table does not name would go unchecked. Tests,
# benchmarks and fuzz targets stand outside the floors: they play peers and attackers.
for folder in */; do
  folder=${folder%/}
  case " ${folders[*]} tests bench fuzz cmake resources scripts " in *" $folder "*) continue ;; esac
  [ -f "$folder/CMakeCache.txt" ] && continue  # a build folder
  if [ -n "$(find "$folder" -type f \( "${names[@]:1}" \) -print -quit)" ]; then
    echo "$folder/: holds sources but has no floor (add it here and to ARCHITECTURE.md)"
    exit 1
  fi
done

[ ${#folders[@]} -gt 0 ] || { echo "check_includes: no source folders below $root" >&2; exit 1; }

{ grep -rnE "${exts[@]/#/--include=*.}" \
    '^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*[<"]' "${folders[@]}" || [ $? -eq 1 ]; } |
awk -v floors="$floors" '
BEGIN {
  n = split(floors, lines, "\n")
  for (i = 1; i <= n; i++) {
    m = split(lines[i], f, /[[:space:]]+/)
    if (m < 1 || f[1] == "") continue
    known[f[1]] = 1
    allowed[f[1], f[1]] = 1
    for (j = 2; j <= m; j++) if (f[j] != "-") allowed[f[1], f[j]] = 1
  }
  faults = 0
}
# The floor of a path: the longest known floor that is a prefix of it.
function floor_of(path,   best, name) {
  best = ""
  for (name in known)
    if (index(path, name "/") == 1 && length(name) > length(best)) best = name
  return best
}
function fault(text) { print text; faults++ }
# The pieces of plain_controls/ built into the X11 library.
function display_piece(from, file) { return from == "plain_controls" && file ~ /_x11\.cpp$/ }
{
  # grep -n gives file:line:text
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  from = floor_of(file)
  # What follows the directive, comments gone: a quoted word in a comment names no header.
  sub(/\/\/.*/, "", text); gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", text)
  sub(/^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*/, "", text)
  if (match(text, /^<[^>]+>/) && floor_of(substr(text, 2, RLENGTH - 2)) != "") {
    fault(file ":" line ": " substr(text, 2, RLENGTH - 2) " is ours: include it in quotes")
    next
  }
  if (match(text, /^"[^"]+"/)) {
    target = substr(text, RSTART + 1, RLENGTH - 2)
    to = floor_of(target)
    # Paths start at the project root, so that the floor of every include can be told.
    if (to == "" || target ~ /\.\./) {
      fault(file ":" line ": " target " does not name a path from the project root")
      next
    }
    if ((from, to) in allowed) next
    if (to == "window_system/x11" && display_piece(from, file)) next
    fault(file ":" line ": " from "/ may not include " target " (floor " to "/; see ARCHITECTURE.md)")
  } else if (match(text, /^<[^>]+>/)) {
    header = substr(text, RSTART + 1, RLENGTH - 2)
    if (header ~ /^(X11|xcb)\//) {
      if (from == "window_system/x11" || display_piece(from, file)) next
      fault(file ":" line ": display header <" header "> outside the X11 backend")
    } else if (header ~ /^(unistd|pthread|fcntl|dirent|poll|netdb|dlfcn|pwd|grp|spawn|termios|sched|semaphore|syslog|ftw|glob|wordexp|ifaddrs|signal|elf|link|utime|paths|libgen|mntent|execinfo|fnmatch|iconv|langinfo|malloc|byteswap|endian|ucontext|shadow|utmp|utmpx)\.h$/ ||
               header ~ /^(sys|net|netinet|arpa|linux|curl|asm|bits|systemd)\//) {
      if (from == "platform" || from == "window_system/x11" || from == "window_system/offscreen") next
      if (from ~ /^window_system/ && file ~ /_posix\.cpp$/) next
      fault(file ":" line ": OS header <" header "> outside the OS layer")
    }
  }
}
END { exit faults > 0 }
'
