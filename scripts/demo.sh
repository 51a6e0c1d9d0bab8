#!/usr/bin/env bash
# The demo: builds the launcher and its tools, publishes a small sample game whose client is the
# sample client, serves it with nginx on a free loopback port, and lets the launcher install it
# headless into a scratch folder, check it and start its client. Every system location the
# launcher uses is kept in a sandbox inside the scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
BUILD_TARGETS="Launcher publisher resource-tool sample-client" \
  bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
bin=$root/build-release
demo=$(realpath "$(mktemp -d /tmp/launcher-demo.XXXXXX)")
nginx_pid=""

# The client outlives the launcher that started it; it is found by its own executable.
client_pids() {
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$demo/game/demo_client" ]; then
      pid=${exe#/proc/}
      echo "${pid%/exe}"
    fi
  done
}
stop_all() {
  for pid in $(client_pids); do kill "$pid" 2>/dev/null || true; done
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
}
trap stop_all EXIT

echo "== Publishing the sample game from $demo/source"
mkdir -p "$demo/source/data/levels" "$demo/source/data/music"
printf 'Demo Quest\nA sample game published for the launcher demo.\n' > "$demo/source/readme.txt"
for level in one two three; do
  for row in $(seq 500); do echo "level $level, row $row"; done > "$demo/source/data/levels/$level.map"
done
head -c 3000000 /dev/urandom > "$demo/source/data/music/theme.ogg"
# The configured client program (launch/Process) is the sample client.
install -m 0755 "$bin/sample-client" "$demo/source/demo_client"
"$bin/publisher" --client-version 1.0.0 "$demo/source" "$demo/www/demoquest"

echo "== Serving $demo/www with nginx"
conf=$demo/nginx
source "$root/scripts/loopback_nginx.sh"
start_loopback_nginx "$conf" "$demo/www" || exit 1
port=$nginx_port
url="http://127.0.0.1:$port/"
echo "nginx listens on $url"

echo "== Installing the launcher in $demo/game with the server $url"
mkdir -p "$demo/game"
cp "$bin/Launcher" "$demo/game/Launcher.exe"
: > "$demo/game/guest.dat"
"$bin/resource-tool" fill "$demo/game/Launcher.exe" SERVER_URL "$url"
export LAUNCHER_SANDBOX_ROOT="$demo/sandbox"

echo "== Running the launcher headless (update mode)"
status=0
(cd "$demo/game" && ./Launcher.exe --headless) || status=$?
if [ "$status" -ne 0 ]; then
  echo "The launcher failed with exit code $status; its log:" >&2
  cat "$demo"/game/*.log >&2 2>/dev/null || true
  exit 1
fi

echo "== Checking the installation against the published game"
checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$demo/source/"}
  if ! cmp -s "$file" "$demo/game/$relative"; then
    echo "differs from the published build: $relative" >&2
    exit 1
  fi
  checked=$((checked + 1))
done < <(find "$demo/source" -type f -print0)
echo "$checked files are identical to the published build"
echo "the installed client: $(stat -c '%A' "$demo/game/demo_client") demo_client"
echo "packages nginx served:"
grep -o '"GET [^ ]*' "$conf/access.log" | sed 's/^"GET /  /'

pids=$(client_pids)
if [ -z "$pids" ]; then
  echo "The sample client is not running" >&2
  exit 1
fi
for pid in $pids; do
  echo "the sample client runs as process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline")"
done
echo "== Done: the launcher's log is in $demo/game; the client and nginx are stopped now"
