#!/usr/bin/env bash
# Pictures of every page a player meets, as the launcher itself shows them: builds the launcher
# and its tools, starts a private Xvfb, serves the sample game with nginx on loopback and walks
# the real launcher through a first install, an uninstall and a failed start, saving each page
# with window-capture as OUT/<theme>/NN_<page>.png. Every theme the embedded configuration lists
# is walked: the first one as it is, each other one from a copy of the launcher whose
# configuration lists it first (the default theme). Positions to click come from the theme's
# config.xml. Ends with 1 when a page could not be captured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: bash scripts/screenshots.sh OUT_FOLDER" >&2
  exit 2
fi
out=$(realpath -m "$1")
cd "$root"
bash scripts/setup.sh
BUILD_TARGETS="Launcher publisher resource-tool archive-tool sample-client window-capture" \
  bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
bin=$root/build-release
work=$(realpath "$(mktemp -d /tmp/launcher-shots.XXXXXX)")
xvfb_pid="" nginx_pid=""

# Every process started from the scratch folder: the launchers, their uninstall copies and the
# sample client.
own_pids() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in
      "$work"/*)
        pid=${exe#/proc/}
        echo "${pid%/exe}"
        ;;
    esac
  done
}
cleanup() {
  local status=$? pid
  for pid in $(own_pids); do kill "$pid" 2>/dev/null || true; done
  for pid in $nginx_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "screenshots: the launchers' logs and sandboxes stay in $work" >&2
  fi
}
trap cleanup EXIT
die() {
  echo "screenshots: $*" >&2
  exit 1
}

# A private X server on the first free display number.
number=90
while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
  number=$((number + 1))
done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$number"
for _ in $(seq 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || die "Xvfb did not start on $DISPLAY"
# Pages at their own size, whatever the X server's resolution says.
export LAUNCHER_SCALE=1

echo "== Publishing the sample game"
source "$root/scripts/sample_game.sh"
publish_sample_game "$bin" "$work/source" "$work/www" >/dev/null
# The license and the manifest come slowly, so that the first page (getting the server's
# information) shows for a few seconds; the packages at 512 KiB/s, so that the download page
# shows while the game downloads.
source "$root/scripts/loopback_nginx.sh"
rates='map $uri $shots_rate { default 512k; /client/license 150; ~update\.rxml$ 150; }
  limit_rate $shots_rate;'
start_loopback_nginx "$work/nginx" "$work/www" "$rates" || exit 1
url="http://127.0.0.1:$nginx_port/"

# The embedded resource archive: the configuration and its themes.
"$bin/resource-tool" extract "$bin/Launcher" ZIP 130 "$work/resources.rar" >/dev/null
"$bin/archive-tool" extract "$work/resources.rar" "$work/resources" >/dev/null
themes=()
theme_paths=()
while read -r name path; do
  themes+=("$name")
  theme_paths+=("$path")
done < <(sed -n 's/.*<theme name="\([^"]*\)" path="\([^"]*\)".*/\1 \2/p' "$work/resources/config.xml")
[ ${#themes[@]} -gt 0 ] || die "the launcher's config.xml lists no theme"

# launcher_with_theme INDEX OUT URL: a copy of the launcher whose configuration lists theme INDEX
# first, so that it is the default, with URL in its SERVER_URL slot.
launcher_with_theme() {
  local index=$1 copy=$2 edited=$work/resources-${themes[$1]}
  cp "$bin/Launcher" "$copy"
  if [ "$index" -gt 0 ]; then
    rm -rf "$edited"
    cp -r "$work/resources" "$edited"
    local line
    line=$(grep -m 1 "<theme name=\"${themes[$index]}\"" "$edited/config.xml")
    grep -v -F -x -- "$line" "$work/resources/config.xml" |
      sed "s|<themes>|<themes>\n$line|" > "$edited/config.xml"
    "$bin/archive-tool" create-rar "$work/resources-${themes[$index]}.rar" "$edited" >/dev/null
    "$bin/resource-tool" replace "$copy" ZIP 130 "$work/resources-${themes[$index]}.rar" >/dev/null
  fi
  "$bin/resource-tool" fill "$copy" SERVER_URL "$3" >/dev/null
}

# The wizard's window: the one visible top-level window (the folder chooser is taken apart).
visible_windows() {
  xdotool search --onlyvisible --name . 2>/dev/null || true
}
wizard_window() {
  visible_windows | tail -n 1
}

# The top-left corner of a control of the current theme ("X Y"), by its func name.
control_pt() {
  sed -n "s/.*func=\"$1\"[^>]*pt=\"\([0-9]*\),\([0-9]*\)\".*/\1 \2/p" "$theme_config" | head -n 1
}
# click FUNC: a click a few pixels inside the control, where every button, box and label is.
click() {
  local pt window x y wx wy
  pt=$(control_pt "$1")
  [ -n "$pt" ] || die "$theme: config.xml has no control $1"
  read -r x y <<< "$pt"
  window=$(wizard_window)
  [ -n "$window" ] || die "$theme: no window to click $1 in"
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^[XY]=' | sed 's/^/w/')"
  wx=$wX wy=$wY
  xdotool mousemove --sync $((wx + x + 10)) $((wy + y + 9))
  sleep 0.2
  xdotool click 1
  sleep 0.3
}

# shoot NAME [moving] [WINDOW]: waits until the window shows a page other than the last one
# saved and keeps still (a page with a moving bar: as soon as it shows), then saves it.
last_shot=""
shoot() {
  local name=$1 moving=${2:-} window=${3:-} file=$out/$theme/$1.png previous=$work/previous.png
  rm -f "$previous"
  for _ in $(seq 50); do
    local target=${window:-$(wizard_window)}
    if [ -n "$target" ] && "$bin/window-capture" "$target" "$work/frame.png" 2>/dev/null &&
      ! { [ -n "$last_shot" ] && cmp -s "$work/frame.png" "$last_shot"; }; then
      if [ -n "$moving" ] || { [ -f "$previous" ] && cmp -s "$work/frame.png" "$previous"; }; then
        mv "$work/frame.png" "$file"
        last_shot=$file
        echo "  $theme/$name.png"
        return 0
      fi
      mv "$work/frame.png" "$previous"
    fi
    sleep 0.25
  done
  die "$theme: the page $name did not show (see $work)"
}

# The log of the launcher that runs in FOLDER (the newest).
log_of() {
  ls -t "$1"/*.log 2>/dev/null | head -n 1
}
# wait_log FOLDER TEXT: until the launcher's log in FOLDER holds the line TEXT (20 s at most).
wait_log() {
  for _ in $(seq 200); do
    grep -q -F -- "$2" "$(log_of "$1")" 2>/dev/null && return 0
    sleep 0.1
  done
  die "$theme: the launcher in $1 did not log \"$2\""
}
# wait_window: until a window shows (20 s at most).
wait_window() {
  for _ in $(seq 200); do
    [ -n "$(wizard_window)" ] && return 0
    sleep 0.1
  done
  die "$theme: no launcher window showed"
}
# wait_ended: until every process started from the scratch folder has ended (20 s at most).
wait_ended() {
  for _ in $(seq 200); do
    [ -z "$(own_pids)" ] && return 0
    sleep 0.1
  done
  local pid
  for pid in $(own_pids); do
    echo "still running: $pid $(readlink "/proc/$pid/exe")" >&2
  done
  die "$theme: the launcher did not end"
}

# start_launcher FOLDER [ARGUMENTS]: the launcher in FOLDER, started there in the background.
start_launcher() {
  local folder=$1 program
  shift
  program=$(ls "$folder" | grep -m 1 '^Launcher')
  (cd "$folder" && exec "./$program" "$@" >> "$work/launcher-output.txt" 2>&1) &
  wait_window
}

# The first page while the server's information arrives: it must still be that page once the
# picture is taken.
shoot_first_page() {
  sleep 0.6
  shoot 01_first moving
  if grep -q -F "Server info ready" "$(log_of "$1")"; then
    die "$theme: the server's information came before the first page could be captured"
  fi
  wait_log "$1" "Server info ready"
}

# The download page while the game downloads.
shoot_download() {
  local folder=$1 download=$2
  wait_log "$folder" "CDownloader::DownloadUpdate:"
  sleep 1.5
  shoot "$download" moving
  grep -q -F "processAfterDownload();" "$(log_of "$folder")" &&
    die "$theme: the game was installed before the download page could be captured"
  return 0
}

# The download page, then the last page once the game is installed.
shoot_download_and_finish() {
  local folder=$1 download=$2 finish=$3
  shoot_download "$folder" "$download"
  wait_log "$folder" "Installation finished"
  shoot "$finish"
}

# The game the launcher started by itself: seen running, then stopped.
stop_started_game() {
  local pid
  for _ in $(seq 200); do
    grep -q "sample client running" "$work/launcher-output.txt" && break
    sleep 0.1
  done
  grep -q "sample client running" "$work/launcher-output.txt" || die "$theme: no game was started"
  : > "$work/launcher-output.txt"
  for pid in $(own_pids); do
    case "$(readlink "/proc/$pid/exe")" in
      */demo_client) kill "$pid" ;;
    esac
  done
  wait_ended
}

# The folder chooser opened by the control FUNC: a window of its own, closed again with Escape.
shoot_chooser() {
  local name=$1 func=$2 before chooser="" wx wy
  before=$(visible_windows)
  click "$func"
  for _ in $(seq 100); do
    chooser=$(visible_windows | grep -v -x -F -- "$before" | head -n 1 || true)
    [ -n "$chooser" ] && break
    sleep 0.1
  done
  [ -n "$chooser" ] || die "$theme: the folder chooser did not open"
  local saved=$last_shot
  shoot "$name" "" "$chooser"
  eval "$(xdotool getwindowgeometry --shell "$chooser" | grep -E '^[XY]=' | sed 's/^/w/')"
  xdotool mousemove --sync $((wX + 100)) $((wY + 100)) key Escape
  for _ in $(seq 50); do
    visible_windows | grep -q -x -F -- "$chooser" || break
    sleep 0.1
  done
  visible_windows | grep -q -x -F -- "$chooser" && die "$theme: the folder chooser did not close"
  last_shot=$saved
}

# The page that checks the new folder shows for a moment only: taken when a picture catches it.
shoot_checking() {
  local folder=$1 name=$2 before=$last_shot n
  for n in $(seq 200); do
    "$bin/window-capture" "$(wizard_window)" "$work/check-$n.png" 2>/dev/null || continue
    if grep -q -F "processStartDownload();" "$(log_of "$folder")"; then
      break
    fi
    if ! cmp -s "$work/check-$n.png" "$before"; then
      mv "$work/check-$n.png" "$out/$theme/$name.png"
      last_shot=$out/$theme/$name.png
      echo "  $theme/$name.png"
      return 0
    fi
  done
  echo "  $theme/$name.png: the check of the empty folder ended before a picture caught it (skipped)"
}

# Launch on the last page starts the game and ends the launcher; the game is stopped then.
launch_game() {
  click launch
  stop_started_game
}

# Where the launcher in FOLDER installed the game, as its log names it.
installed_folder() {
  sed -n 's/^Install folder: //p' "$(log_of "$1")" | tr -d '\r' | tail -n 1
}

walk_multi_page() {
  local folder=$1
  shoot_first_page "$folder"
  shoot 02_terms
  click agree
  shoot 03_destination
  shoot_chooser 04_folder_chooser change_folder
  click cancel_destfolder
  shoot 05_message_exit
  click mbox_no
  # A portable installation needs no administrator.
  click checkbox_guest
  click next
  shoot 06_shortcuts
  click next_icons
  shoot_checking "$folder" 07_checking
  shoot_download_and_finish "$folder" 08_download 09_finish
  launch_game
}

walk_single_page() {
  local folder=$1
  shoot_first_page "$folder"
  shoot 02_installer
  click single_install_checkbox_details
  shoot 03_settings
  click single_install_checkbox_guest
  click single_install_button_guest
  shoot 04_message_portable
  click mbox_ok
  shoot_chooser 05_folder_chooser single_install_button_browse
  click single_install_checkbox_terms
  shoot 06_ready
  click single_install_button_install
  # The single page has no last page: once installed, the game starts at once.
  shoot_download "$folder" 07_download
  stop_started_game
}

# The installed launcher's uninstall: the question, then the result.
walk_uninstall() {
  local installed=$1 first=$2
  start_launcher "$installed" /uninstall
  shoot "$(printf '%02d' "$first")_uninstall_question"
  click uninstall
  shoot "$(printf '%02d' $((first + 1)))_uninstall_result"
  click close_uninstall
  wait_ended
  [ ! -e "$installed/demo_client" ] || die "$theme: the uninstall left $installed/demo_client"
}

# A launcher whose server does not answer: the error box.
walk_error() {
  local name=$1 port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<> "/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  mkdir -p "$work/$theme/closed"
  launcher_with_theme "$index" "$work/$theme/closed/Launcher" "http://127.0.0.1:$port/"
  start_launcher "$work/$theme/closed"
  wait_log "$work/$theme/closed" "MessageBox"
  shoot "$name"
  click mbox_cancel
  sleep 0.5
  [ -z "$(own_pids)" ] || click mbox_ok
  wait_ended
}

for index in "${!themes[@]}"; do
  theme=${themes[$index]}
  theme_config=$work/resources/${theme_paths[$index]}/config.xml
  [ -f "$theme_config" ] || die "$theme: the archive holds no ${theme_paths[$index]}/config.xml"
  single=$(sed -n 's/.*<singlePageMode value="\([01]\)".*/\1/p' "$theme_config")
  echo "== Theme $theme ($([ "$single" = 1 ] && echo single-page || echo multi-page))"
  rm -rf "${out:?}/$theme"
  mkdir -p "$out/$theme" "$work/$theme/download" "$work/$theme/sandbox"
  export LAUNCHER_SANDBOX_ROOT=$work/$theme/sandbox
  last_shot=""
  # The installer a player downloads: not named Launcher.exe, in a folder that is no installation.
  launcher_with_theme "$index" "$work/$theme/download/Launcher" "$url"
  start_launcher "$work/$theme/download"
  if [ "$single" = 1 ]; then
    walk_single_page "$work/$theme/download"
    next=8
  else
    walk_multi_page "$work/$theme/download"
    next=10
  fi
  installed=$(installed_folder "$work/$theme/download")
  [ -f "$installed/update.xml" ] || die "$theme: nothing was installed in '$installed'"
  walk_uninstall "$installed" "$next"
  walk_error "$(printf '%02d' $((next + 2)))_error"
done
if [ ${#themes[@]} -lt 2 ]; then
  echo "== The configuration lists one theme (${themes[0]}): no single-page theme to walk yet"
fi
echo "== Saved in $out"
