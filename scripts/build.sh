#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options...]: configures and builds with Ninja, warnings as errors.
# A new build folder is RelWithDebInfo unless the options name another build type. BUILD_TARGETS
# (names separated by blanks) builds only those targets instead of everything.
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/compiler_cache.sh"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_WERROR=ON \
    ${compiler_cache[@]+"${compiler_cache[@]}"} "$@"
elif ! grep -q '^LAUNCHER_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  # A folder configured before warnings-as-errors became an option.
  cmake -S "$root" -B "$dir" -DLAUNCHER_WERROR=ON "$@" >/dev/null
fi
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
