#!/usr/bin/env bash
# The whole test run: installs what is missing, builds a normal and a sanitizer build, runs every
# test in both, then runs each fuzz target briefly on its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 300)

bash scripts/build.sh build-asan -DLAUNCHER_SANITIZE=ON -DLAUNCHER_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$(nproc)" --timeout 600)

bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
