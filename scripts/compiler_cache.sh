# Sourced by the build scripts: uses ccache when it is installed, so that a fresh checkout rebuilds
# what an earlier build on this machine compiled. Paths count relative to the checkout, so every
# clone shares the cache. LAUNCHER_CCACHE=0 turns it off.
# Sets compiler_cache (cmake options, empty without ccache).
compiler_cache=()
if [ "${LAUNCHER_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
