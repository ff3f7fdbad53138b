#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the receiver window goes, in a real X server under a real window manager (openbox),
# receiving the demo transmission:
#   stable:  moved by the window manager, then started and quit 10 times, the window comes
#            back each time within 1 px of where it was left; left against the top of the
#            screen, its title bar stays there;
#   scaled:  on a 1024 x 600 screen at QT_SCALE_FACTOR 1.5 and 2 the whole frame, title bar
#            and menus included, lies on the screen, at the first start and after one that
#            saved a place above the screen; a screenshot of each.
# Starts and stops Xvfb and openbox itself, each by its own process id.
# usage: live_placement_test.sh TARNVIEW CLOSE_TOOL SCREENSHOT_FOLDER
set -uo pipefail

tarnview=$1 close_tool=$2 screenshots=$3
readonly skip=77 starts=10
readonly caption='Tarnview - 128x96 pixels'

for tool in Xvfb openbox xdotool xprop xwininfo import; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
    exit $skip
  fi
done

# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-placement.XXXXXX")
xvfb_pid='' wm_pid='' app_pid=''

cleanup() {
  stop "$app_pid"; stop "$wm_pid"; stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/home" "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
settings_file="$work/config/tarnview/tarnview.conf"

# start_display WIDTHxHEIGHT: a new X server with the window manager running on it.
start_display() {
  stop "$wm_pid"; stop "$xvfb_pid"
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager is ready once it has claimed the screen.
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 30 wm_running || fail "openbox did not start"
}

visible_main_window() { xdotool search --onlyvisible --name "^${caption}( - |\$)" 2>/dev/null | head -n 1; }
main_window_shown() { [ -n "$(visible_main_window)" ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }

# The content's corner as X sees it, and the frame the window manager put around it. (xdotool's
# getwindowgeometry adds the frame to the position a second time under a reparenting window
# manager; xwininfo's absolute corner is the one X has.)
read_geometry() {
  eval "$(xwininfo -id "$window" | awk -F: '
    /Absolute upper-left X/ { print "X=" $2 } /Absolute upper-left Y/ { print "Y=" $2 }
    /^ *Width/ { print "WIDTH=" $2 } /^ *Height/ { print "HEIGHT=" $2 }' | tr -d ' ')"
  local extents
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
}
framed() {
  xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '
}
# settled: the same geometry twice in a row, once the window manager has framed the window and
# the program has kept its frame on the screen.
settled() {
  framed || return 1
  read_geometry
  local before="$X,$Y,$WIDTH,$HEIGHT"
  sleep 0.3
  read_geometry
  [ "$before" = "$X,$Y,$WIDTH,$HEIGHT" ]
}

# start_app LOG [ENV...]: the window shown, framed and settled.
start_app() {
  local log=$1; shift
  env "$@" "$tarnview" --demo >"$work/$log" 2>&1 &
  app_pid=$!
  wait_for 30 main_window_shown || fail "$log: the main window did not appear"
  window=$(visible_main_window)
  wait_for 30 settled || fail "$log: the window did not settle"
}
close_app() {
  "$close_tool" "$window" || fail "cannot ask the window to close"
  wait_for 30 app_ended || fail "the window did not close"
  wait "$app_pid"; app_status=$?; app_pid=''
  [ "$app_status" -eq 0 ] || fail "exit status $app_status after closing the window"
}
near() { local d=$(($1 - $2)); ((d >= -1 && d <= 1)); }
# where_left X,Y: the content within 1 px of it.
where_left() { near "$X" "${1%,*}" && near "$Y" "${1#*,}"; }

# --- Stable: the window manager moves it, then 10 starts and quits.
start_display 1024x768
start_app first.log
xdotool windowmove "$window" 100 150
moved() { read_geometry; [ "$X,$Y" != "$first_place" ]; }
first_place="$X,$Y"
wait_for 10 moved || fail "the window manager did not move the window"
wait_for 10 settled || fail "the moved window did not settle"
left="$X,$Y"
close_app
for ((i = 1; i <= starts; ++i)); do
  start_app "start-$i.log"
  where_left "$left" ||
    fail "start $i: content at $X,$Y, left at $left (settings: $(grep position "$settings_file"))"
  close_app
done
echo "ok: $starts starts and quits, the content at $X,$Y each time, left at $left"

# Against the top of the screen: the title bar stays on it, start after start.
start_app top.log
xdotool windowmove "$window" 200 "$frame_top"
at_top() { read_geometry; ((Y - frame_top == 0)); }
wait_for 10 at_top || fail "the window manager did not move the window to the top"
wait_for 10 settled || fail "the window at the top did not settle"
left="$X,$Y"
close_app
for ((i = 1; i <= 3; ++i)); do
  start_app "top-$i.log"
  ((Y - frame_top >= 0)) || fail "top start $i: the title bar at $((Y - frame_top))"
  where_left "$left" ||
    fail "top start $i: content at $X,$Y, left at $left"
  close_app
done
echo "ok: left against the top at $left, it comes back there with its title bar on the screen"

# --- Scaled on a small screen: the whole frame on it, at the first start and after a start
# that remembered a place whose title bar is above the screen.
start_display 1024x600
mkdir -p "$screenshots"
for scale in 1.5 2; do
  for start in first remembered; do
    if [ "$start" = first ]; then
      rm -f "$settings_file"
    else
      mkdir -p "$(dirname "$settings_file")"
      printf '[window]\nposition=@Point(40 5)\n' >"$settings_file"
    fi
    start_app "scale-$scale-$start.log" QT_SCALE_FACTOR="$scale"
    # The program moves the frame once the window manager has framed the window, which on a
    # busy machine may come after the first geometry that looked settled.
    inside() {
      read_geometry
      left_edge=$((X - frame_left)) top_edge=$((Y - frame_top))
      right_edge=$((X + WIDTH + frame_right)) bottom_edge=$((Y + HEIGHT + frame_bottom))
      ((left_edge >= 0 && top_edge >= 0 && right_edge <= 1024 && bottom_edge <= 600))
    }
    wait_for 30 inside ||
      fail "scale $scale, $start start: frame from $left_edge,$top_edge to $right_edge,$bottom_edge on 1024x600"
    import -window root "$work/scale-$scale-$start.png" 2>/dev/null &&
      cp "$work/scale-$scale-$start.png" "$screenshots/"
    close_app
    echo "ok: scale $scale, $start start: frame from $left_edge,$top_edge to" \
      "$right_edge,$bottom_edge, inside 1024x600"
  done
done
