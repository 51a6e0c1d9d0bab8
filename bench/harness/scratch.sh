# Sourced by the benchmark scripts: the scratch folder and what ends with the script.
#   scratch_folder PREFIX   sets work (the given --work folder, or a new one below /tmp named
#                           PREFIX.XXXXXX) as an absolute path, and arranges the clean-up at exit:
#                           started clients stopped, nginx stopped ($nginx_pid), the folder
#                           removed unless keep=1.
#   stop_clients            stops the clients the launcher started below $work.
#   log TEXT                a progress line on standard error.

# The client the launcher starts outlives it; it is found by its executable.
stop_clients() {
  for exe in /proc/[0-9]*/exe; do
    case $(readlink "$exe" 2>/dev/null) in
      "$work"/*/demo_client) pid=${exe#/proc/}; kill "${pid%/exe}" 2>/dev/null || true ;;
    esac
  done
}

scratch_cleanup() {
  stop_clients
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  [ "$keep" = 1 ] || rm -rf "$work"
}

scratch_folder() {
  [ -n "$work" ] || work=$(mktemp -d "/tmp/$1.XXXXXX")
  mkdir -p "$work"
  work=$(realpath "$work")
  nginx_pid=""
  trap scratch_cleanup EXIT
}

log() { echo "== $*" >&2; }
