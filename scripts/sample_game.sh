# Sourced by the demo and the screenshot script: publish_sample_game BIN SOURCE WWW writes the
# sample game "Demo Quest" into SOURCE (its client is BIN/sample-client), publishes it with
# BIN/publisher into WWW/demoquest and writes the license document a first install fetches to
# WWW/client/license (the configured urlLicense).
publish_sample_game() {
  local bin=$1 source=$2 www=$3 level row
  mkdir -p "$source/data/levels" "$source/data/music" "$www/client"
  printf 'Demo Quest\nA sample game published for the launcher demo.\n' > "$source/readme.txt"
  for level in one two three; do
    for row in $(seq 500); do echo "level $level, row $row"; done > "$source/data/levels/$level.map"
  done
  head -c 3000000 /dev/urandom > "$source/data/music/theme.ogg"
  # The configured client program (launch/Process) is the sample client.
  install -m 0755 "$bin/sample-client" "$source/demo_client"
  "$bin/publisher" --client-version 1.0.0 "$source" "$www/demoquest"
  # The license answer: text in a LICENSE element, its line breaks written as escaped <br/>.
  cat > "$www/client/license" <<'LICENSE'
<?xml version="1.0" encoding="UTF-8"?>
<LICENSE>Demo Quest: terms of use of the sample game.&lt;br/&gt;&lt;br/&gt;1. Demo Quest is a sample game published for the launcher demo. It holds a readme, three level maps, a piece of music and a client that prints its arguments.&lt;br/&gt;&lt;br/&gt;2. You may install it, start it and uninstall it as often as you like.&lt;br/&gt;&lt;br/&gt;3. It comes without any warranty: it shows how the launcher installs, checks and starts a game.</LICENSE>
LICENSE
}
