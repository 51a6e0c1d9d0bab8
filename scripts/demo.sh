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
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
conf=$demo/nginx
mkdir -p "$conf"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
port=""
for try in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  cat > "$conf/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; $user_line
pid $conf/nginx.pid; error_log $conf/error.log;
events { worker_connections 64; }
http {
  access_log $conf/access.log;
  client_body_temp_path $conf/body; proxy_temp_path $conf/proxy; fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi; scgi_temp_path $conf/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$candidate; root $demo/www; }
}
CONF
  rm -f "$conf/nginx.pid" "$conf/error.log"
  "$nginx_bin" -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf" &
  nginx_pid=$!
  # nginx writes its pid file once it listens; give it 10 s.
  for _ in $(seq 100); do
    [ -s "$conf/nginx.pid" ] && break
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$conf/nginx.pid" ]; then
    port=$candidate
    break
  fi
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  grep -q "Address already in use" "$conf/error.log" 2>/dev/null || break
done
if [ -z "$port" ]; then
  echo "nginx did not start:" >&2
  cat "$conf/error.log" >&2 2>/dev/null || true
  exit 1
fi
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
