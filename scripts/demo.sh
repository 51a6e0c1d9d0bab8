#!/usr/bin/env bash
# The built-in demo: builds the launcher and runs it in a scratch folder, then shows its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build
demo=$(mktemp -d /tmp/launcher-demo.XXXXXX)
cp build/Launcher "$demo/Launcher"
echo "Running the launcher in $demo"
(cd "$demo" && ./Launcher) || echo "Launcher exited with $?"
for log in "$demo"/*.log; do
  [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
done
