#!/usr/bin/env bash
# Runs the README's "Ship your own game" walkthrough as written: every fenced block of that
# section marked "walkthrough" is taken from README.md and run in order (sh blocks as commands,
# blocks marked "walkthrough file NAME" written to NAME), in a scratch folder holding a generated
# game, with nginx on loopback in place of the studio's server. Then it checks what a player got:
# the installed files equal the published ones, the update arrived, the player's own files stayed
# and the client was started. Usage: walkthrough.sh [BUILD_DIR] (default build-release; it must
# hold Launcher, publisher, resource-tool).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build-release}")
for program in Launcher publisher resource-tool; do
  [ -x "$bin/$program" ] || { echo "walkthrough: $bin/$program is not built" >&2; exit 1; }
done
work=$(realpath "$(mktemp -d /tmp/launcher-walkthrough.XXXXXX)")
nginx_pid=""
finish() {
  status=$?
  # Each start of the client adds its process id; those are ours to end, nothing else is.
  if [ -s "$work/home/client.pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$work/home/client.pids"
  fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "walkthrough: kept $work" >&2; fi
}
trap finish EXIT

# The section's blocks, in order: "sh walkthrough" blocks as commands, "walkthrough file NAME"
# blocks as files. Each block goes to its own numbered file.
mkdir -p "$work/blocks"
awk -v out="$work/blocks" '
  /^## / { inside = ($0 == "## Ship your own game") }
  inside && /^```/ && !open {
    if ($0 ~ /^```sh walkthrough$/) { n++; file = sprintf("%s/%02d.sh", out, n); open = 1; next }
    if ($0 ~ /^```[a-z]* *walkthrough file /) {
      n++; name = $0; sub(/.*walkthrough file /, "", name)
      file = sprintf("%s/%02d.file", out, n); print name > (file ".name"); open = 1; next
    }
  }
  open && /^```$/ { open = 0; close(file); next }
  open { print > file }
' "$root/README.md"
ls "$work/blocks"/*.sh >/dev/null 2>&1 || { echo "walkthrough: README.md has no walkthrough blocks" >&2; exit 1; }

# The studio's game: a client that is a shell script (its start rule: still running after two
# seconds) and some data.
studio=$work/studio
mkdir -p "$studio/skyrace/bin" "$studio/skyrace/data" "$work/home"
cat > "$studio/skyrace/bin/skyrace" <<'CLIENT'
#!/bin/sh
# The game: says it runs, with its arguments, and stays up for a while.
echo "$$" >> "$HOME/client.pids"
echo "Sky Race running: $*" > "$HOME/client-started.txt"
exec sleep 60
CLIENT
chmod 0755 "$studio/skyrace/bin/skyrace"
for level in 1 2 3; do seq 2000 | sed "s/^/track $level row /" > "$studio/skyrace/data/track$level.map"; done
head -c 1000000 /dev/urandom > "$studio/skyrace/data/music.ogg"
echo "1.0.0" > "$studio/skyrace/data/version.txt"
ln -s "$bin" "$studio/build"

mkdir -p "$studio/www"
source "$root/scripts/loopback_nginx.sh"
start_loopback_nginx "$work/nginx" "$studio/www" || exit 1
echo "walkthrough: nginx serves $studio/www on port $nginx_port (the README says 8080)"

export HOME=$work/home
export LAUNCHER_SANDBOX_ROOT=$work/sandbox
unset DISPLAY WAYLAND_DISPLAY
cd "$studio"
for block in "$work"/blocks/*; do
  case $block in
    *.name) continue ;;
    *.file)
      name=$(cat "$block.name")
      sed "s/127\.0\.0\.1:8080/127.0.0.1:$nginx_port/g" "$block" > "$name"
      echo "== wrote $name" ;;
    *.sh)
      echo "== running $(basename "$block"):"
      sed 's/^/   /' "$block"
      (set -euo pipefail; cd "$studio"; source "$block") ;;
  esac
done

echo "== checking what the player got"
installed="$HOME/Games/Sky Race"
failed=0
while IFS= read -r -d '' file; do
  relative=${file#"$studio/skyrace/"}
  if ! cmp -s "$file" "$installed/$relative"; then
    echo "walkthrough: $relative differs from the published game" >&2
    failed=1
  fi
done < <(find "$studio/skyrace" -type f -print0)
[ "$(cat "$installed/data/version.txt")" = "1.0.1" ] || { echo "walkthrough: the update did not arrive" >&2; failed=1; }
for kept in saves/slot1.sav settings.cfg; do
  [ -f "$installed/$kept" ] || { echo "walkthrough: the player's $kept was deleted" >&2; failed=1; }
done
grep -q "Sky Race running: -windowed" "$HOME/client-started.txt" 2>/dev/null ||
  { echo "walkthrough: the client was not started" >&2; failed=1; }
grep -q "GET /skyrace/update.rxml" "$work/nginx/access.log" ||
  { echo "walkthrough: nginx served no manifest" >&2; failed=1; }
[ "$failed" -eq 0 ] || exit 1
echo "walkthrough: installed, updated and started as the README says"
