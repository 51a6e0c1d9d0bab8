#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs each on its seeds.
set -euo pipefail
seconds=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/compiler_cache.sh
ls fuzz/fuzz_*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
if [ ! -f build-fuzz/build.ninja ]; then
  # Line tables are all a crash report needs (see test.sh).
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DLAUNCHER_FUZZ=ON -DLAUNCHER_WERROR=ON -DLAUNCHER_TESTS=OFF -DLAUNCHER_BENCH=OFF \
    ${compiler_cache[@]+"${compiler_cache[@]}"}
fi
cmake --build build-fuzz --target fuzzers -j "$(nproc)"
# One target per core at a time; each prints its lines when it ends.
run_target() {
  local src=$1 seconds=$2 name seeds work status=0
  name=$(basename "$src" .cpp)
  seeds="fuzz/seeds/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "== $name for ${seconds}s" >"$work.out"
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -print_final_stats=0 "$work" >"$work.log" 2>&1 || status=$?
  if [ "$status" = 0 ]; then
    tail -n 3 "$work.log" >>"$work.out"
  else
    # The whole report: the sanitizer's first lines say what went wrong.
    { echo "== $name FAILED (exit $status)"; cat "$work.log"; } >>"$work.out"
  fi
  cat "$work.out"
  rm -rf "$work" "$work.out" "$work.log"
  return "$status"
}
export -f run_target
ls fuzz/fuzz_*.cpp | xargs -P "$(nproc)" -I{} bash -c 'run_target "$1" "$2"' _ {} "$seconds"
