#!/usr/bin/env bash
# The whole test run: installs what is missing, builds a release and a sanitizer build, runs every
# test in both, then runs each fuzz target briefly on its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# Most tests wait on processes, servers and timers rather than compute, so twice as many run at
# once as there are cores.
jobs=$(( $(nproc) * 2 ))

# The normal test build is the release configuration that distributors ship.
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release
(cd build-release && ctest --output-on-failure -j "$jobs" --timeout 300) | tee -a "$summary"
# The README's "Ship your own game", run as written against the release build.
timeout 300 bash scripts/walkthrough.sh build-release

# The sanitizers' reports need line tables, not full debug information; -O1 is the level their
# authors advise. Together they halve the build's time.
bash scripts/build.sh build-asan -DLAUNCHER_SANITIZE=ON -DLAUNCHER_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 600) | tee -a "$summary"

bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

# Both test runs in one closing line.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
