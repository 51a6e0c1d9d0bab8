#!/usr/bin/env bash
# The demo: builds the launcher and its tools, publishes a small sample game whose client is the
# sample client, serves it with nginx on a free loopback port, and installs it into a scratch
# folder. With a reachable X display the player walks through the launcher's wizard as a first
# install and starts the game himself; without one the launcher installs it headless, checks it
# and starts its client. Every system location the launcher uses is kept in a sandbox inside the
# scratch folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
BUILD_TARGETS="Launcher publisher resource-tool sample-client" \
  bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
bin=$root/build-release
demo=$(realpath "$(mktemp -d /tmp/launcher-demo.XXXXXX)")
nginx_pid=""
# The installation whose client the demo stops at the end.
installed=$demo/game

# The client outlives the launcher that started it; it is found by its own executable.
client_pids() {
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = "$installed/demo_client" ]; then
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

# The wizard needs an X display that answers; DISPLAY alone may name one that is gone.
windowed=0
if [ -n "${DISPLAY:-}" ]; then
  if timeout 15 xdotool getdisplaygeometry >/dev/null 2>&1; then
    windowed=1
  else
    echo "== The display $DISPLAY does not answer: the launcher runs headless"
  fi
fi

echo "== Publishing the sample game from $demo/source"
source "$root/scripts/sample_game.sh"
publish_sample_game "$bin" "$demo/source" "$demo/www"

echo "== Serving $demo/www with nginx"
conf=$demo/nginx
source "$root/scripts/loopback_nginx.sh"
start_loopback_nginx "$conf" "$demo/www" || exit 1
port=$nginx_port
url="http://127.0.0.1:$port/"
echo "nginx listens on $url"
export LAUNCHER_SANDBOX_ROOT="$demo/sandbox"

if [ "$windowed" -eq 1 ]; then
  # The installer a player downloads: a launcher under another name than Launcher.exe, in a
  # folder that is no installation, so that it runs as a first install.
  echo "== Starting the launcher's wizard on $DISPLAY as a first install from $demo/download"
  mkdir -p "$demo/download" "$demo/sandbox"
  cp "$bin/Launcher" "$demo/download/Launcher"
  "$bin/resource-tool" fill "$demo/download/Launcher" SERVER_URL "$url"
  echo "Agree to the terms, choose the folder (Portable needs no administrator) and the shortcuts,"
  echo "install, then press Launch to start the game, or close the wizard. The demo goes on when"
  echo "the launcher ends."
  (cd "$demo/download" && ./Launcher) || true
  # Where the wizard installed: the folder the player chose, as the launcher's log names it.
  # The log's lines end in CR LF.
  installed=$(sed -n 's/^Install folder: //p' "$demo"/download/*.log 2>/dev/null | tr -d '\r' | tail -n 1)
  # update.xml is saved only once every package is installed.
  if [ -z "$installed" ] || [ ! -f "$installed/update.xml" ]; then
    if [ -z "$installed" ]; then
      echo "== The wizard was closed before installing: nothing was installed"
    else
      echo "== The installation in $installed did not finish (closed during the download, or failed: see the log)"
    fi
    echo "requests nginx served:"
    grep -o '"GET [^ ]*' "$conf/access.log" | sed 's/^"GET /  /' || true
    echo "== Done: the launcher's log is in $demo/download; nginx is stopped now"
    exit 0
  fi
  echo "== The wizard installed the game in $installed"
else
  echo "== Installing the launcher in $demo/game with the server $url"
  mkdir -p "$demo/game"
  cp "$bin/Launcher" "$demo/game/Launcher.exe"
  : > "$demo/game/guest.dat"
  "$bin/resource-tool" fill "$demo/game/Launcher.exe" SERVER_URL "$url"

  echo "== Running the launcher headless (update mode)"
  status=0
  (cd "$demo/game" && ./Launcher.exe --headless) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "The launcher failed with exit code $status; its log:" >&2
    cat "$demo"/game/*.log >&2 2>/dev/null || true
    exit 1
  fi
fi

echo "== Checking the installation against the published game"
checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$demo/source/"}
  if ! cmp -s "$file" "$installed/$relative"; then
    echo "differs from the published build: $relative" >&2
    exit 1
  fi
  checked=$((checked + 1))
done < <(find "$demo/source" -type f -print0)
echo "$checked files are identical to the published build"
echo "the installed client: $(stat -c '%A' "$installed/demo_client") demo_client"
echo "packages nginx served:"
grep -o '"GET [^ ]*' "$conf/access.log" | sed 's/^"GET /  /'

pids=$(client_pids)
if [ -z "$pids" ]; then
  if [ "$windowed" -eq 1 ]; then
    echo "the sample client was not started (the wizard was closed without Launch)"
  else
    echo "The sample client is not running" >&2
    exit 1
  fi
fi
for pid in $pids; do
  echo "the sample client runs as process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline")"
done
if [ "$windowed" -eq 1 ]; then
  echo "== Done: the launcher's log is in $demo/download, the game in $installed; the client and nginx are stopped now"
else
  echo "== Done: the launcher's log is in $demo/game; the client and nginx are stopped now"
fi
