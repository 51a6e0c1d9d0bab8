#!/usr/bin/env bash
# The built-in demo: builds the launcher and runs it on its embedded demo configuration in a
# scratch folder, with every system location kept in a sandbox there, then shows its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build
demo=$(mktemp -d /tmp/launcher-demo.XXXXXX)
export LAUNCHER_SANDBOX_ROOT="$demo/sandbox"
mkdir -p "$demo/game"
cp build/Launcher "$demo/game/Launcher"
echo "== Running the launcher in $demo/game (sandbox: $LAUNCHER_SANDBOX_ROOT)"
(cd "$demo/game" && ./Launcher) || echo "Launcher exited with $?"
for log in "$demo"/game/*.log; do
  [ -f "$log" ] && { echo "== $log"; tr -d '\r' < "$log"; }
done
echo "== Launcher checksum (/crc):"
(cd "$demo/game" && ./Launcher /crc && cat crc.txt && echo)
