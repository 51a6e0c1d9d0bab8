#!/usr/bin/env bash
# The launcher's peak resident memory against the number of files of a game, and what each file
# adds to it. Not a test: it only prints figures.
#   real game     a game of FILES files (1 KiB each on average) and one of 1,000 files, each
#                 published twice (the second time with 1 % of the files changed) and served with
#                 nginx on loopback: fresh install, full verification (--verify-all), the start
#                 that writes the record of verified files, a start with that record, and the
#                 update; bytes per file = (peak of FILES - peak of 1,000) / (FILES - 1,000)
#   manifest only a generated manifest of 100,000 and of LARGE files against an empty folder: the
#                 launcher reads it, checks every file and queues every package, then fails to
#                 download packages that do not exist; bytes per file from the two peaks
# Each figure is the peak of the launcher's own process (GNU time, %M).
#
#   bash bench/run_memory.sh [--files N] [--large N] [--bin BUILD_DIR] [--work DIR] [--keep]
# Defaults: 100,000 files, 1,000,000 for the manifest only, the programs built in build-release,
# a scratch folder below /tmp. --bin takes the programs from a build folder as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

files=100000 large=1000000 bin="" work="" keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --large) large=$2; shift 2 ;;
    --bin) bin=$(realpath "$2"); shift 2 ;;
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_memory: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
small=1000
[ "$files" -gt "$small" ] || { echo "run_memory: --files must be above $small" >&2; exit 2; }
[ "$large" -gt 100000 ] || { echo "run_memory: --large must be above 100000" >&2; exit 2; }

if [ -z "$bin" ]; then
  bash "$root/scripts/setup.sh"
  BUILD_TARGETS="Launcher publisher resource-tool sample-client bench-game-maker" \
    bash "$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release | tail -1
  bin=$root/build-release
fi

source "$root/bench/harness/scratch.sh"
scratch_folder launcher-memory

# www/serve/demoquest names what is served; the launcher keeps the server it first used.
mkdir -p "$work/www/serve"
source "$root/scripts/loopback_nginx.sh"
start_loopback_nginx "$work/nginx" "$work/www/serve" "" || exit 1
url="http://127.0.0.1:$nginx_port"
cp "$bin/Launcher" "$work/Launcher"
"$bin/resource-tool" fill "$work/Launcher" SERVER_URL "$url/" >/dev/null
serve() { ln -sfn "$1" "$work/www/serve/demoquest"; }

# empty_guest_folder FOLDER: an empty guest installation folder, with no sandbox left from before.
empty_guest_folder() {
  rm -rf "$1" "$work/sandbox-${1##*/}"
  mkdir -p "$1"
  : > "$1/guest.dat"
}

# peak FOLDER NAME ARGS...: runs the launcher headless in FOLDER and prints its peak in KiB. A
# failed run is fine where EXPECT_FAIL=1 (the manifest-only runs end in failed downloads).
peak() {
  local folder=$1 name=$2
  shift 2
  cp "$work/Launcher" "$folder/Launcher.exe"
  rm -f "$folder"/*.log
  local status=0
  (cd "$folder" && LAUNCHER_SANDBOX_ROOT="$work/sandbox-${folder##*/}" /usr/bin/time -f "%M" \
    -o "$work/$name.peak" ./Launcher.exe --headless "$@" >"$work/$name.out" 2>&1) || status=$?
  stop_clients
  rm -rf "$work/sandbox-${folder##*/}/run"
  if [ "$status" != 0 ] && [ "${EXPECT_FAIL:-0}" != 1 ]; then
    echo "failed: $name (output in $work/$name.out)" >&2; tail -5 "$work/$name.out" >&2; exit 1
  fi
  tail -1 "$work/$name.peak"
}

results=$work/results.tsv
: > "$results"
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >> "$results"; }

# A real game of N files: published, installed, verified, recorded and updated.
real_game() {
  local n=$1 game=$work/game-$1
  log "A game of $n files"
  rm -rf "$game" "$work/www/$n"
  "$bin/bench/harness/bench-game-maker" make "$game" $((n * 1024)) "$n"
  install -m 0755 "$bin/sample-client" "$game/demo_client"
  "$bin/publisher" --client-version 1.0.0 "$game" "$work/www/$n/v1/demoquest" >/dev/null
  mkdir -p "$work/www/$n/v2"
  cp -al "$work/www/$n/v1/demoquest" "$work/www/$n/v2/demoquest"
  for manifest in "$work/www/$n/v2/demoquest"/update.*; do
    cp --remove-destination "$work/www/$n/v1/demoquest/${manifest##*/}" "$manifest"
  done
  "$bin/bench/harness/bench-game-maker" change "$game" 1 >/dev/null
  "$bin/publisher" --client-version 1.0.1 "$game" "$work/www/$n/v2/demoquest" >/dev/null
  local inst=$work/inst-$n
  empty_guest_folder "$inst"
  serve "../$n/v1/demoquest"
  row "$n" install "$(peak "$inst" "install-$n")"
  row "$n" verify "$(peak "$inst" "verify-$n" --verify-all)"
  # Files count as known only once they have settled.
  sleep 4
  row "$n" record "$(peak "$inst" "record-$n")"
  row "$n" recorded "$(peak "$inst" "recorded-$n")"
  serve "../$n/v2/demoquest"
  row "$n" update "$(peak "$inst" "update-$n")"
}

# A manifest of N files in 100 packages that do not exist, against an empty folder.
manifest_only() {
  local n=$1 dir=$work/www/manifest-$1/demoquest
  log "A manifest of $n files against an empty folder"
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<update modification=\"0\" clientVersion=\"1.0.0\">"
    per = int((n + 99) / 100)
    for (p = 0; p < 100 && p * per < n; p++) {
      printf "<PACK type=\"full\" file=\"d%02d.zip\" crc=\"%d\" size=\"%d\">\n", p, p + 1, 1000 + p
      for (f = p * per; f < (p + 1) * per && f < n; f++)
        printf "<FILE file=\"d%02d\\f%07d.bin\" crc=\"%d\" size=\"%d\"/>\n", p, f, (f * 2654435761) % 4294967296, f % 4096
      print "</PACK>"
    }
    print "</update>"
  }' > "$dir/update.xml"
  (cd "$dir" && bsdtar --format zip -cf update.rxml update.xml)
  local inst=$work/empty-$n
  empty_guest_folder "$inst"
  serve "../manifest-$n/demoquest"
  row "manifest $n" check "$(EXPECT_FAIL=1 peak "$inst" "manifest-$n")"
  grep -q "Start check thread" "$work/manifest-$n.out" "$inst"/*.log ||
    echo "WARNING: the manifest of $n files was not checked (see $inst)" >&2
}

real_game "$small"
real_game "$files"
manifest_only 100000
manifest_only "$large"

awk -F'\t' -v small="$small" -v files="$files" -v large="$large" -v cores="$(nproc)" \
  -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  { peak[$1 "\t" $2] = $3 }
  END {
    printf "\nPeak resident memory of the launcher (%s cores, load %s)\n", cores, load
    printf "%-10s %14s %14s %16s\n", "step", small " files", files " files", "bytes per file"
    split("install verify record recorded update", steps, " ")
    worst = 0
    for (i = 1; i <= 5; i++) {
      s = steps[i]; a = peak[small "\t" s]; b = peak[files "\t" s]
      if (b > worst) worst = b
      printf "%-10s %10.1f MiB %10.1f MiB %16.0f\n", s, a / 1024, b / 1024, (b - a) * 1024 / (files - small)
    }
    a = peak["manifest 100000\tcheck"]; b = peak["manifest " large "\tcheck"]
    printf "\nA manifest only, against an empty folder\n"
    printf "%-10s %14s %14s %16s\n", "step", "100000 files", large " files", "bytes per file"
    printf "%-10s %10.1f MiB %10.1f MiB %16.0f\n", "check", a / 1024, b / 1024, (b - a) * 1024 / (large - 100000)
    printf "\ngoals: under 128 MiB for %s files (worst step %.1f MiB); under 300 bytes per file\n", files, worst / 1024
  }' "$results"
