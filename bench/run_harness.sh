#!/usr/bin/env bash
# The launcher side by side with the tools a user would otherwise pick, on the same data in the
# same run: it builds a game, publishes it, serves it with nginx on loopback and measures
#   no-change verification of a warm installation   vs  cat of every file to /dev/null
#     (--verify-all: the launcher reads every file, as the full verification does)
#   no-change start with the record of verified files vs  the same cat
#   fresh install                                   vs  curl -o + bsdtar -x of each package in turn
#   update after 1 % of the files changed           vs  the same over the changed packages only
#     (once with the record of verified files, once without it: every file read)
#   loopback download of one large file (transport) vs  curl -o /dev/null (5 rounds, order swapped)
#   bytes downloaded for an update of 3 small files and for a repair of one flipped byte in a
#     30 MiB file                                   vs  the changed entries' records plus the
#                                                       directories of their packages
#   with --signed also: fresh install, full verification and the start with the record of a
#   signed build (SHA-256 beside the CRC-32) vs the same of the unsigned one
# with the launcher's peak resident memory and CPU time in each. Every run prints its table; with
# --runs N the medians follow. Not a test: it only prints figures.
#
#   bash bench/run_harness.sh [--size BYTES[K|M|G]] [--files N] [--runs N] [--download BYTES]
#                             [--signed] [--work DIR] [--keep] [--bytes-only]
# --work DIR --keep keeps the scratch folder; a later run with the same figures reuses its game.
# --bytes-only measures only the bytes downloaded (a game of its own, 64 MiB and a 30 MiB file).
# Defaults: a 2 GiB game in 20,000 files, one run, a 1 GiB download, a scratch folder below /tmp.
# A quick run: --size 100M --files 2000 --download 256M.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

size=2G files=20000 runs=1 download=1G work="" keep=0 signed=0 bytes_only=0 download_rounds=5
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --download) download=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --signed) signed=1; shift ;;
    --bytes-only) bytes_only=1; shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_harness: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
bytes() {
  local n=${1%[KkMmGg]} unit=${1: -1}
  case $unit in K|k) echo $((n << 10)) ;; M|m) echo $((n << 20)) ;; G|g) echo $((n << 30)) ;;
    *) echo "$1" ;; esac
}
size_bytes=$(bytes "$size")
download_bytes=$(bytes "$download")

bash "$root/scripts/setup.sh"
BUILD_TARGETS="Launcher publisher resource-tool sample-client bench_download bench-game-maker" \
  bash "$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release | tail -3
bin=$root/build-release

source "$root/bench/harness/scratch.sh"
scratch_folder launcher-harness

# A scratch folder of an earlier run with the same game is used again (--work DIR --keep).
stamp="$size_bytes $files $download_bytes"
if [ "$bytes_only" = 0 ] && [ "$(cat "$work/game.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -f "$work/game.stamp"
  log "Writing a game of $size_bytes bytes in $files files to $work/game"
  rm -rf "$work/game" "$work/www"
  "$bin/bench/harness/bench-game-maker" make "$work/game" "$size_bytes" "$files"
  install -m 0755 "$bin/sample-client" "$work/game/demo_client"
  log "Publishing it ($work/www/v1), then a build with 1 % of the files changed ($work/www/v2)"
  "$bin/publisher" --client-version 1.0.0 "$work/game" "$work/www/v1/demoquest" >/dev/null
  # The second publication starts from the first one's packages (linked, never rewritten) and
  # adds only those whose files changed.
  mkdir -p "$work/www/v2"
  cp -al "$work/www/v1/demoquest" "$work/www/v2/demoquest"
  for manifest in "$work"/www/v2/demoquest/update.*; do
    cp --remove-destination "$work/www/v1/demoquest/${manifest##*/}" "$manifest"
  done
  "$bin/bench/harness/bench-game-maker" change "$work/game" 1 >&2
  "$bin/publisher" --client-version 1.0.1 "$work/game" "$work/www/v2/demoquest" >/dev/null
  mkdir -p "$work/www/serve"
  "$bin/bench/harness/bench-game-maker" blob "$work/www/serve/download.bin" "$download_bytes"
  echo "$stamp" > "$work/game.stamp"
fi
if [ "$signed" = 1 ] && [ ! -f "$work/www/v1s/demoquest/update.rxml.sig" ]; then
  log "Publishing the first build signed ($work/www/v1s)"
  "$bin/bench/harness/bench-game-maker" make "$work/game-v1" "$size_bytes" "$files"
  install -m 0755 "$bin/sample-client" "$work/game-v1/demo_client"
  rm -f "$work/studio.pem"
  "$bin/publisher" --generate-key "$work/studio.pem" 2>/dev/null > "$work/studio.pub"
  "$bin/publisher" --client-version 1.0.0 --sign "$work/studio.pem" "$work/game-v1" \
    "$work/www/v1s/demoquest" >/dev/null
  rm -rf "$work/game-v1"
fi
# nginx serves www/serve, whose "demoquest" names the build being served: the launcher keeps the
# server it first used, so a newer build must appear at the same address.
serve() { ln -sfn "../$1/demoquest" "$work/www/serve/demoquest"; }
mkdir -p "$work/www/serve"
serve v1
packages() { grep -o '<PACK [^>]*file="[^"]*"' "$1" | sed 's/.*file="\([^"]*\)"/\1/' | sort; }
if [ "$bytes_only" = 0 ]; then
  packages "$work/www/v1/demoquest/update.xml" > "$work/packages-v1"
  packages "$work/www/v2/demoquest/update.xml" > "$work/packages-v2"
  comm -13 "$work/packages-v1" "$work/packages-v2" > "$work/packages-changed"
  log "$(wc -l < "$work/packages-v1") packages, $(wc -l < "$work/packages-changed") of them new in the update"
fi

log "Serving $work/www with nginx"
source "$root/scripts/loopback_nginx.sh"
start_loopback_nginx "$work/nginx" "$work/www/serve" "sendfile on; tcp_nopush on;" || exit 1
port=$nginx_port
url="http://127.0.0.1:$port"
cp "$bin/Launcher" "$work/Launcher"
"$bin/resource-tool" fill "$work/Launcher" SERVER_URL "$url/" >/dev/null
if [ "$signed" = 1 ]; then
  cp "$work/Launcher" "$work/LauncherSigned"
  "$bin/resource-tool" fill "$work/LauncherSigned" UPDATE_KEYS "$(cat "$work/studio.pub")" >/dev/null
fi

# timed FILE COMMAND...: runs the command (its output in FILE.out) and prints "seconds cpu-seconds
# peak-KiB". What the steps before wrote reaches the disk first: its write-back (up to 4 GiB after
# an install) would otherwise slow whichever command runs next. With no_sync=1 it does not wait
# (the download rounds time themselves around it and have nothing to write back).
timed() {
  local out=$1; shift
  [ "${no_sync:-0}" = 1 ] || sync
  /usr/bin/time -f "%e %U %S %M" -o "$out.time" "$@" >"$out.out" 2>&1 || {
    echo "failed: $* (output in $out.out)" >&2; tail -5 "$out.out" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$out.time"
}
# The launcher headless in FOLDER with its own sandbox; its log stays in the folder.
launcher_in() {
  local folder=$1 name=$2
  shift 2
  cp "${launcher_exe:-$work/Launcher}" "$folder/Launcher.exe"
  rm -f "$folder"/*.log
  local result
  result=$(cd "$folder" && LAUNCHER_SANDBOX_ROOT="$work/sandbox" timed "$work/$name" ./Launcher.exe --headless "$@")
  stop_clients
  # The windows of the stopped client must not answer for a client at the next start.
  rm -rf "$work/sandbox/run"
  echo "$result"
}
# curl and bsdtar, one package after the other, as a user would without the launcher.
reference_install() {
  local folder=$1 list=$2
  mkdir -p "$folder" "$work/ref-download"
  while read -r package; do
    curl -sf -o "$work/ref-download/$package" "$url/demoquest/$package"
    bsdtar -xf "$work/ref-download/$package" -C "$folder"
    rm -f "$work/ref-download/$package"
  done < "$list"
}
export -f reference_install
export url work
# Reads every file once: the floor of any verification.
cat_all() { find "$1" -type f -print0 | xargs -0 cat > /dev/null; }
export -f cat_all
# Both ways must end with the same game files (the launcher's own files aside).
same_installs() {
  diff -rq --exclude='*.log' --exclude=Launcher.exe --exclude=guest.dat --exclude=CUD.dat \
    --exclude=update.xml --exclude=tmp --exclude=logs --exclude=changes.dat --exclude=launcher.lock \
    --exclude=verified.dat "$work/inst" "$work/ref" >&2 ||
    echo "WARNING: the launcher's installation differs from that of curl and bsdtar" >&2
}
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
# Seconds since the epoch with nanoseconds: a download of a few hundred MiB takes a tenth of a
# second, below what /usr/bin/time's hundredths can tell apart.
now_s() { date +%s.%N; }
# download_rounds URL: the transport and curl fetch URL in turn, the order swapped every round, after
# the writes of the steps before have reached the disk (their write-back would slow whichever runs
# first). Prints the median seconds of each, the median of the rounds' ratios (curl / transport),
# and the transport's median CPU seconds and largest peak KiB.
download_rounds() {
  local target=$1 round start end t_s c_s cpu peak
  sync
  : > "$work/download.rounds"
  for round in $(seq "$download_rounds"); do
    for side in transport curl; do
      [ $((round % 2)) = 0 ] && side=$([ "$side" = transport ] && echo curl || echo transport)
      start=$(now_s)
      if [ "$side" = transport ]; then
        read -r _ cpu peak < <(no_sync=1 timed "$work/transport" "$bin/bench/bench_download" --transport-download "$target")
        end=$(now_s); t_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
      else
        no_sync=1 timed "$work/curl" curl -sf -o /dev/null "$target" >/dev/null
        end=$(now_s); c_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
      fi
    done
    printf '%s %s %s %s\n' "$t_s" "$c_s" "$cpu" "$peak" >> "$work/download.rounds"
  done
  awk 'function median(a, n,   i, j, t) {
         for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
         return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
       { n++; t[n] = $1; c[n] = $2; r[n] = $2 / $1; u[n] = $3; if ($4 > peak) peak = $4 }
       END { printf "%.4f %.4f %.2f %.2f %d\n", median(t, n), median(c, n), median(r, n), median(u, n), peak }' \
    "$work/download.rounds"
}

# The installations of a run are moved aside, not removed, until the end: an ext4 without a journal
# looks past every inode freed in the last minutes (while the inode table is being written, as it
# is during an install) at each file it creates, and an install of 100,000 small files right after
# the removal of two others took 36 s instead of 7 (measured). Removed at once only when the disk
# could not hold them all.
retired=$work/retired
rm -rf "$retired"
keep_retired=1
if [ "$(df -Pk "$work" | awk 'NR == 2 { print $4 }')" -lt $(((2 * runs * size_bytes >> 10) + (1 << 20))) ]; then
  keep_retired=0
  log "Not enough room to keep the installations of every run: each is removed before the next"
fi
retire() {
  [ -e "$1" ] || return 0
  if [ "$keep_retired" = 1 ]; then
    mkdir -p "$retired"
    mv "$1" "$retired/${1##*/}.$(date +%s%N)"
  else
    rm -rf "$1"
  fi
}

results=$work/results.tsv
: > "$results"
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

print_table() {
  local file=$1 title=$2
  awk -F'\t' -v title="$title" -v cores="$(nproc)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
    { key[NR] = $2 "\t" $3; value[$2 "\t" $3] = $4 }
    END {
      printf "\n%s (%s cores, load %s)\n", title, cores, load
      printf "%-28s %12s %12s %8s %10s  %s\n", "figure", "launcher", "reference", "ratio", "goal", "launcher CPU s / peak MiB"
      split("verify recorded install update update_norecord verify_signed recorded_signed install_signed", cases, " ")
      names["verify"] = "no-change verification"; refs["verify"] = "cat"
      names["recorded"] = "no-change start, record"; refs["recorded"] = "cat"
      names["install"] = "fresh install"; refs["install"] = "curl+bsdtar"
      names["update"] = "update, 1 % changed"; refs["update"] = "curl+bsdtar"
      goals["verify"] = "<= 1.00"; goals["install"] = "<= 0.75"; goals["update"] = "<= 0.90"
      goals["recorded"] = "<= 0.30"
      names["verify_signed"] = "verification, signed"; refs["verify_signed"] = "unsigned"
      names["install_signed"] = "fresh install, signed"; refs["install_signed"] = "unsigned"
      goals["verify_signed"] = "<= 1.30"; goals["install_signed"] = "-"
      names["recorded_signed"] = "start with record, signed"; refs["recorded_signed"] = "unsigned"
      goals["recorded_signed"] = "<= 1.30"
      names["update_norecord"] = "update, 1 %, no record"; refs["update_norecord"] = "curl+bsdtar"
      goals["update_norecord"] = "-"
      for (i = 1; i <= 8; i++) {
        c = cases[i]; l = value[c "\tlauncher_s"]; r = value[c "\treference_s"]
        if (l == "") continue
        printf "%-28s %10.2f s %10.2f s %7.2fx %10s  %6.2f / %6.1f\n", names[c], l, r, value[c "\tratio"],
          goals[c], value[c "\tlauncher_cpu"], value[c "\tlauncher_peak"] / 1024
      }
      l = value["download\tlauncher_mibs"]; r = value["download\treference_mibs"]
      printf "%-28s %7.0f MiB/s %7.0f MiB/s %6.2fx %10s  %6.2f / %6.1f\n", "loopback download (curl)", l, r,
        value["download\tratio"], ">= 0.95", value["download\tlauncher_cpu"], value["download\tlauncher_peak"] / 1024
      peak = 0
      for (i = 1; i <= 8; i++) if (value[cases[i] "\tlauncher_peak"] > peak) peak = value[cases[i] "\tlauncher_peak"]
      if (value["download\tlauncher_peak"] > peak) peak = value["download\tlauncher_peak"]
      printf "%-28s %8.1f MiB %12s %8s %10s\n", "peak resident memory, max", peak / 1024, "", "", "< 128"
    }' "$file"
}

# Bytes downloaded beside the bytes that changed, on a game of their own (its 30 MiB file would
# change the main game's figures). The server's access log counts the package bytes it sent.
bytes_figures() {
  local game=$work/bytes-game
  # The stamp names the layout of this game, so that a kept scratch folder of an older one is rebuilt.
  if [ "$(cat "$work/bytes.stamp" 2>/dev/null)" != "2" ]; then
    rm -rf "$game" "$work/www/b1" "$work/www/b2"
    log "Writing the game of the byte counts ($game): 64 MiB in 400 files and a 30 MiB file"
    "$bin/bench/harness/bench-game-maker" make "$game" $((64 << 20)) 400
    "$bin/bench/harness/bench-game-maker" blob "$game/data00/huge.bin" $((30 << 20))
    install -m 0755 "$bin/sample-client" "$game/demo_client"
    "$bin/publisher" --client-version 1.0.0 "$game" "$work/www/b1/demoquest" >/dev/null
    mkdir -p "$work/www/b2"
    cp -al "$work/www/b1/demoquest" "$work/www/b2/demoquest"
    for manifest in "$work"/www/b2/demoquest/update.*; do
      cp --remove-destination "$work/www/b1/demoquest/${manifest##*/}" "$manifest"
    done
    "$bin/bench/harness/bench-game-maker" change-small "$game" 3 > "$work/bytes-changed-names"
    "$bin/publisher" --client-version 1.0.1 "$game" "$work/www/b2/demoquest" >/dev/null
    echo 2 > "$work/bytes.stamp"
  fi
  packages "$work/www/b1/demoquest/update.xml" > "$work/bytes-packages-v1"
  packages "$work/www/b2/demoquest/update.xml" > "$work/bytes-packages-v2"
  local access=$work/nginx/access.log
  # Package bytes nginx sent since the log held `from` bytes.
  served_since() {
    tail -c +$(($1 + 1)) "$access" |
      awk '$7 ~ /^\/demoquest\/[^?]*\.(zip|rar)/ { s += $10 } END { print s + 0 }'
  }
  rm -rf "$work/bi" "$work/sandbox"
  mkdir -p "$work/bi"
  : > "$work/bi/guest.dat"
  serve b1
  launcher_in "$work/bi" bytes-install >/dev/null

  log "Bytes: update of 3 small files"
  serve b2
  local from changed cost update_bytes update_cost update_whole repair_bytes repair_cost repair_whole
  from=$(wc -c < "$access")
  launcher_in "$work/bi" bytes-update >/dev/null
  update_bytes=$(served_since "$from")
  changed=$(comm -13 "$work/bytes-packages-v1" "$work/bytes-packages-v2" | sed "s|^|$work/www/b2/demoquest/|")
  # shellcheck disable=SC2086
  cost=$("$bin/bench/harness/bench-game-maker" zip-cost $changed -- $(cat "$work/bytes-changed-names"))
  update_cost=$(echo "$cost" | awk '{ print $1 + $2 }')
  update_whole=$(echo "$cost" | awk '{ print $3 }')
  grep -h 'Ranged fetch' "$work/bi"/*.log >&2 || true

  log "Bytes: repair of one flipped byte in a 30 MiB file"
  "$bin/bench/harness/bench-game-maker" flip "$work/bi/data00/huge.bin" $((15 << 20))
  from=$(wc -c < "$access")
  launcher_in "$work/bi" bytes-repair >/dev/null
  repair_bytes=$(served_since "$from")
  cost=$("$bin/bench/harness/bench-game-maker" zip-cost \
    $(sed "s|^|$work/www/b2/demoquest/|" "$work/bytes-packages-v2") -- data00/huge.bin)
  repair_cost=$(echo "$cost" | awk '{ print $1 + $2 }')
  repair_whole=$(echo "$cost" | awk '{ print $3 }')
  grep -h 'Ranged fetch' "$work/bi"/*.log >&2 || true
  cmp -s "$work/bi/data00/huge.bin" "$game/data00/huge.bin" ||
    echo "WARNING: the repaired file differs from the published one" >&2

  printf '\nBytes downloaded vs bytes changed (changed: the entries\x27 records + their packages\x27 directories)\n'
  printf '%-30s %14s %14s %8s %8s %16s\n' "figure" "downloaded" "changed" "ratio" "goal" \
    "whole packages"
  printf '%-30s %14s %14s %7.2fx %8s %16s\n' "update, 3 small files" "$update_bytes" \
    "$update_cost" "$(ratio "$update_bytes" "$update_cost")" "<= 1.5" "$update_whole"
  printf '%-30s %14s %14s %7.2fx %8s %16s\n' "repair, 1 byte in 30 MiB" "$repair_bytes" \
    "$repair_cost" "$(ratio "$repair_bytes" "$repair_cost")" "<= 1.5" "$repair_whole"
}

if [ "$bytes_only" = 1 ]; then
  bytes_figures
  exit 0
fi

log "Warming the page cache: every published package and the download file are read once"
# A freshly published game is still being written back to the disk; an install measured meanwhile
# pays for that write-back in system time.
sync
cat_all "$work/www" </dev/null
for run in $(seq "$runs"); do
  log "Run $run of $runs: fresh install"
  retire "$work/inst"
  retire "$work/ref"
  rm -rf "$work/sandbox"
  serve v1
  mkdir -p "$work/inst"
  : > "$work/inst/guest.dat"
  # The two take turns going first: the page cache each leaves behind is the other's to evict.
  install_launcher() { read -r l_s l_cpu l_peak < <(launcher_in "$work/inst" install); }
  install_reference() {
    read -r r_s _ _ < <(timed "$work/ref-install" bash -c 'reference_install "$work/ref" "$work/packages-v1"')
  }
  if [ $((run % 2)) = 1 ]; then install_launcher; install_reference
  else install_reference; install_launcher; fi
  row "$run" "install	launcher_s" "$l_s"; row "$run" "install	launcher_cpu" "$l_cpu"
  row "$run" "install	launcher_peak" "$l_peak"; row "$run" "install	reference_s" "$r_s"
  row "$run" "install	ratio" "$(ratio "$l_s" "$r_s")"
  same_installs

  log "Run $run: no-change verification (warm: both read every installed file once before)"
  cat_all "$work/inst"
  read -r r_s _ _ < <(timed "$work/ref-verify" bash -c 'cat_all "$work/inst"')
  cat_s=$r_s
  read -r l_s l_cpu l_peak < <(launcher_in "$work/inst" verify --verify-all)
  row "$run" "verify	launcher_s" "$l_s"; row "$run" "verify	launcher_cpu" "$l_cpu"
  row "$run" "verify	launcher_peak" "$l_peak"; row "$run" "verify	reference_s" "$r_s"
  row "$run" "verify	ratio" "$(ratio "$l_s" "$r_s")"
  full_s=$l_s

  log "Run $run: no-change start with the record of verified files (vs cat of every file)"
  # Files count as known only once they have settled: a few seconds after their last change,
  # then one start records them.
  sleep 4
  launcher_in "$work/inst" record >/dev/null
  read -r l_s l_cpu l_peak < <(launcher_in "$work/inst" recorded)
  grep -h 'files read' "$work/inst"/*.log | tail -1 >&2 || true
  row "$run" "recorded	launcher_s" "$l_s"; row "$run" "recorded	launcher_cpu" "$l_cpu"
  row "$run" "recorded	launcher_peak" "$l_peak"; row "$run" "recorded	reference_s" "$cat_s"
  row "$run" "recorded	ratio" "$(ratio "$l_s" "$cat_s")"
  recorded_s=$l_s

  if [ "$signed" = 1 ]; then
    log "Run $run: the signed build: fresh install, full verification, start with the record"
    rm -rf "$work/inst-signed"
    mkdir -p "$work/inst-signed"
    : > "$work/inst-signed/guest.dat"
    serve v1s
    read -r s_s s_cpu s_peak < <(launcher_exe=$work/LauncherSigned launcher_in "$work/inst-signed" install_signed)
    row "$run" "install_signed	launcher_s" "$s_s"; row "$run" "install_signed	launcher_cpu" "$s_cpu"
    row "$run" "install_signed	launcher_peak" "$s_peak"
    row "$run" "install_signed	reference_s" "$(grep -P "^$run\tinstall\tlauncher_s" "$results" | cut -f4)"
    row "$run" "install_signed	ratio" "$(ratio "$s_s" "$(grep -P "^$run\tinstall\tlauncher_s" "$results" | cut -f4)")"
    cat_all "$work/inst-signed"
    read -r s_s s_cpu s_peak < <(launcher_exe=$work/LauncherSigned launcher_in "$work/inst-signed" verify_signed --verify-all)
    row "$run" "verify_signed	launcher_s" "$s_s"; row "$run" "verify_signed	launcher_cpu" "$s_cpu"
    row "$run" "verify_signed	launcher_peak" "$s_peak"; row "$run" "verify_signed	reference_s" "$full_s"
    row "$run" "verify_signed	ratio" "$(ratio "$s_s" "$full_s")"
    # The start a player meets: the record vouches for files whose SHA-256 was checked.
    sleep 4
    launcher_exe=$work/LauncherSigned launcher_in "$work/inst-signed" record_signed >/dev/null
    read -r s_s s_cpu s_peak < <(launcher_exe=$work/LauncherSigned launcher_in "$work/inst-signed" recorded_signed)
    row "$run" "recorded_signed	launcher_s" "$s_s"; row "$run" "recorded_signed	launcher_cpu" "$s_cpu"
    row "$run" "recorded_signed	launcher_peak" "$s_peak"; row "$run" "recorded_signed	reference_s" "$recorded_s"
    row "$run" "recorded_signed	ratio" "$(ratio "$s_s" "$recorded_s")"
    rm -rf "$work/inst-signed"
    serve v1
  fi

  log "Run $run: update after 1 % of the files changed"
  serve v2
  # The changed packages and the installation are read once first: the steps before may have
  # pushed them out of the page cache, and whichever update ran first paid for reading them back.
  sed "s|^|$work/www/v2/demoquest/|" "$work/packages-changed" | xargs cat > /dev/null
  cat_all "$work/inst"
  read -r l_s l_cpu l_peak < <(launcher_in "$work/inst" update)
  read -r r_s _ _ < <(timed "$work/ref-update" bash -c 'reference_install "$work/ref" "$work/packages-changed"')
  row "$run" "update	launcher_s" "$l_s"; row "$run" "update	launcher_cpu" "$l_cpu"
  row "$run" "update	launcher_peak" "$l_peak"; row "$run" "update	reference_s" "$r_s"
  row "$run" "update	ratio" "$(ratio "$l_s" "$r_s")"
  same_installs
  grep -h 'files read' "$work/inst"/*.log | tail -1 >&2 || true
  # The update that reads every file: the same files changed back to the first build, without
  # the record. (A linked copy of the installation made for it would change every file's change
  # time, and the update above would find no file as it was recorded.)
  rm -f "$work/inst/verified.dat"
  serve v1
  comm -23 "$work/packages-v1" "$work/packages-v2" | sed "s|^|$work/www/v1/demoquest/|" |
    xargs cat > /dev/null
  read -r n_s n_cpu n_peak < <(launcher_in "$work/inst" update-norecord)
  row "$run" "update_norecord	launcher_s" "$n_s"; row "$run" "update_norecord	launcher_cpu" "$n_cpu"
  row "$run" "update_norecord	launcher_peak" "$n_peak"; row "$run" "update_norecord	reference_s" "$r_s"
  row "$run" "update_norecord	ratio" "$(ratio "$n_s" "$r_s")"
  grep -h 'files read' "$work/inst"/*.log | tail -1 >&2 || true

  log "Run $run: loopback download of $(mib "$download_bytes") MiB ($download_rounds rounds, medians)"
  read -r l_s r_s d_ratio l_cpu l_peak < <(download_rounds "$url/download.bin")
  row "$run" "download	launcher_mibs" "$(awk -v b="$download_bytes" -v s="$l_s" 'BEGIN { print b / 1048576 / s }')"
  row "$run" "download	reference_mibs" "$(awk -v b="$download_bytes" -v s="$r_s" 'BEGIN { print b / 1048576 / s }')"
  row "$run" "download	launcher_cpu" "$l_cpu"; row "$run" "download	launcher_peak" "$l_peak"
  row "$run" "download	ratio" "$d_ratio"

  grep -P "^$run\t" "$results" | print_table /dev/stdin \
    "Run $run: $(mib "$size_bytes") MiB game in $files files, $(mib "$download_bytes") MiB download"
done
if [ "$runs" -gt 1 ]; then
  # The median of each figure over the runs; a ratio is the median of the runs' ratios, which a
  # busy machine disturbs less than the times themselves.
  sort -t$'\t' -k2,3 -k4,4g "$results" | awk -F'\t' '
    { k = $2 "\t" $3; n[k]++; v[k, n[k]] = $4; if (!(k in seen)) { seen[k] = 1; order[++m] = k } }
    END { for (i = 1; i <= m; i++) { k = order[i]; c = n[k]
      med = c % 2 ? v[k, (c + 1) / 2] : (v[k, c / 2] + v[k, c / 2 + 1]) / 2
      printf "median\t%s\t%s\n", k, med } }' > "$work/medians.tsv"
  print_table "$work/medians.tsv" "Medians of $runs runs: $(mib "$size_bytes") MiB game in $files files"
fi
bytes_figures
rm -rf "$retired"
