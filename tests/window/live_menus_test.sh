#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The receiver window's menus and remembered settings in a real X server with a private
# PulseAudio server that has two null sinks, so that two monitor sources exist.
#   input:    starts on the first monitor with --png-dir while our transmission plays into both
#             sinks; the Input device menu switches to the second monitor, the first goes
#             silent, and the frames saved afterwards, by the same process, decode to the sent
#             picture (PSNR >= 25 dB); a screenshot shows the window with its menu open.
#   udp:      --udp with --png-dir while a sender paces our transmission into datagrams at
#             8000 Hz: the frames saved decode to the sent picture (PSNR >= 25 dB); when the
#             sender stops the title says there is no input.
#   file:     --input with a one-frame transmission: the title says when the file has ended.
#   settings: a start that changes settings in the window, a second start that reads them back
#             (the window where it was left, every frame saved, the toggles as they were left),
#             a damaged settings file that still opens the window with the defaults, and a
#             remembered device that is gone.
# Starts and stops Xvfb and PulseAudio itself, each by its own process id.
# usage: live_menus_test.sh input|udp|file|settings TARNVIEW LIVE_TOOL CLOSE_TOOL [SCREENSHOT.png]
set -uo pipefail

mode=$1 tarnview=$2 live_tool=$3 close_tool=$4 screenshot=${5:-}
readonly skip=77 min_psnr=25
readonly caption='Tarnview - 128x96 pixels'

for tool in Xvfb pulseaudio pactl pacat paplay parec xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
    exit $skip
  fi
done

# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-menus.XXXXXX")
xvfb_pid='' pulse_pid='' silence_pid='' app_pid='' player_pids=()

cleanup() {
  stop "$app_pid"
  for pid in "${player_pids[@]}"; do stop "$pid"; done
  stop "$silence_pid"; stop "$pulse_pid"; stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

mkdir -m 700 "$work/run" "$work/home" "$work/config"
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE XDG_PICTURES_DIR
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"
export QT_QPA_PLATFORM=xcb
settings_file="$work/config/tarnview/tarnview.conf"

cat >"$work/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=first rate=8000 channels=1 format=s16le sink_properties=device.description=Radio
load-module module-null-sink sink_name=second rate=8000 channels=1 format=s16le sink_properties=device.description=Browser
set-default-sink first
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes --use-pid-file=no \
  -F "$work/server.pa" --log-target=stderr >"$work/pulse.log" 2>&1 &
pulse_pid=$!
wait_for 30 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
# Silence keeps the first sink, and so its monitor, running at a steady pace.
pacat --playback --device=first --rate=8000 --channels=1 --format=s16le </dev/zero \
  >"$work/silence.log" 2>&1 &
silence_pid=$!

# The title goes on with the input received.
visible_main_window() { xdotool search --onlyvisible --name "^${caption}( - |\$)" 2>/dev/null | head -n 1; }
main_window_shown() { [ -n "$(visible_main_window)" ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
# start_app LOG ARGS...: the window, and its geometry once shown.
start_app() {
  local log=$1; shift
  "$tarnview" "$@" >"$work/$log" 2>&1 &
  app_pid=$!
  wait_for 30 main_window_shown || fail "$log: the main window did not appear"
  window=$(visible_main_window)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  menu_height=$((HEIGHT - 520))
  [[ $WIDTH = 580 && $menu_height -gt 0 ]] || fail "$log: window ${WIDTH}x${HEIGHT}"
}
close_app() {
  "$close_tool" "$window" || fail "cannot ask the window to close"
  wait_for 30 app_ended || fail "the window did not close"
  wait "$app_pid"; app_status=$?; app_pid=''
  [ "$app_status" -eq 0 ] || fail "exit status $app_status after closing the window"
}
# click_area X Y: a left click at the receiver area's (X, Y), below the menu bar.
click_area() { xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click 1; }
# open_menu X: a click on the menu bar's title at X; the keyboard goes on from there.
open_menu() {
  xdotool mousemove --window "$window" "$1" $((menu_height / 2)) click 1
  sleep 0.5
}
readonly receive_menu_x=84 pictures_menu_x=137
setting() { grep -E "^$1=" "$settings_file" 2>/dev/null | cut -d= -f2-; }
pictures_in() { find "$1" -maxdepth 1 -name 'tarnview-*.png' 2>/dev/null | wc -l; }

case "$mode" in
input)
  "$live_tool" encode "$work/signal.wav" 4 || fail "cannot make the transmission"
  mkdir -p "$work/png"
  start_app receive.log --device first.monitor --png-dir "$work/png"
  started_pid=$app_pid
  # The same transmission into both sinks; only the monitor listened to reaches the window.
  for sink in first second; do
    paplay --device=$sink "$work/signal.wav" >"$work/player-$sink.log" 2>&1 &
    player_pids+=($!)
  done
  have_pictures() { [ "$(pictures_in "$work/png")" -ge "$1" ]; }
  wait_for 30 have_pictures 1 || fail "no picture saved from the first monitor"
  # Receive > Input device > the second monitor: the entries follow "Default input" in the
  # order the server lists its sources.
  position=$(pactl list short sources | awk '{print $2}' | grep -n -x 'second.monitor' | cut -d: -f1)
  [ -n "$position" ] || fail "the server lists no second.monitor"
  open_menu $receive_menu_x
  xdotool key Down Right
  sleep 0.5
  for ((i = 0; i < position; ++i)); do xdotool key Down; done
  xdotool key Return
  switched() { grep -q '^tarnview: Receiving from second.monitor$' "$work/receive.log"; }
  wait_for 30 switched || fail "the menu did not switch to the second monitor"
  before=$(pictures_in "$work/png")
  stop "${player_pids[0]}"  # the first monitor carries silence from now on
  wait_for 30 have_pictures $((before + 2)) || fail "no pictures after switching"
  # The second picture after the switch, received wholly from the second monitor. Pictures go
  # on coming after the transmission, so the newest one at the end might be silence.
  checked=$(find "$work/png" -name 'tarnview-*.png' | sort | sed -n "$((before + 2))p")
  kill -0 "$started_pid" 2>/dev/null || fail "the window restarted or ended"
  if [ -n "$screenshot" ]; then
    # The menu once more, now with the new source checked, for the screenshot.
    open_menu $receive_menu_x
    xdotool key Down Right
    sleep 0.5
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage +dither -colors 256 \
      "png8:$work/window.png" || fail "screenshot failed"
    xdotool key Escape Escape
    sleep 0.3
  fi
  [ "$app_pid" = "$started_pid" ] || fail "another process"
  close_app
  "$live_tool" pngpsnr smooth "$checked" >"$work/psnr.log" 2>&1 || fail "the picture does not decode"
  psnr=$(awk '{print $(NF - 1)}' "$work/psnr.log")
  awk -v p="$psnr" -v m="$min_psnr" 'BEGIN { exit !(p >= m) }' ||
    fail "the second picture after switching is at $psnr dB, below $min_psnr dB"
  [ "$(setting device)" = second.monitor ] || fail "the chosen device was not remembered"
  echo "ok: switched to second.monitor through the menu without a restart;" \
    "$(pictures_in "$work/png") pictures saved, the second after switching at $psnr dB"
  if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")"
    cp "$work/window.png" "$screenshot"
    echo "ok: screenshot $screenshot"
  fi
  ;;
udp)
  command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit $skip; }
  "$live_tool" encode "$work/signal.wav" 3 || fail "cannot make the transmission"
  port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/png"
  start_app udp.log --udp "127.0.0.1:$port" --rate 8000 --png-dir "$work/png"
  # 64 ms of samples a datagram, sent on the sender's own clock as an SDR program would.
  python3 - "$work/signal.wav" "$port" >"$work/sender.log" 2>&1 <<'PY' &
import socket, sys, time, wave
samples = wave.open(sys.argv[1]).readframes(1 << 30)
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
chunk, start = 2 * 512, time.monotonic()
for n, at in enumerate(range(0, len(samples), chunk)):
    time.sleep(max(0.0, start + n * 0.064 - time.monotonic()))
    out.sendto(samples[at:at + chunk], ("127.0.0.1", int(sys.argv[2])))
PY
  player_pids+=($!)
  have_two() { [ "$(pictures_in "$work/png")" -ge 2 ]; }
  wait_for 30 have_two || fail "fewer than two pictures from the network"
  # The sender stops at the end of its transmission: the window says so.
  silent() { [[ "$(xdotool getwindowname "$window")" = "$caption - UDP 127.0.0.1:$port at 8000 Hz - no input" ]]; }
  wait_for 60 silent || fail "the sender ended, the title says '$(xdotool getwindowname "$window")'"
  echo "ok: the sender's end -> '$(xdotool getwindowname "$window")'"
  close_app
  last=$(find "$work/png" -name 'tarnview-*.png' | sort | tail -n 1)
  "$live_tool" pngpsnr smooth "$last" >"$work/psnr.log" 2>&1 || fail "the picture does not decode"
  psnr=$(awk '{print $(NF - 1)}' "$work/psnr.log")
  awk -v p="$psnr" -v m="$min_psnr" 'BEGIN { exit !(p >= m) }' ||
    fail "the last picture from the network is at $psnr dB, below $min_psnr dB"
  echo "ok: --udp 127.0.0.1:$port at 8000 Hz -> $(pictures_in "$work/png") pictures, the last at $psnr dB"
  ;;
file)
  # A file's end: the title says it, and the picture keeps no synchronising message.
  "$live_tool" encode "$work/signal.wav" 1 || fail "cannot make the transmission"
  start_app file.log --input "$work/signal.wav"
  ended() { [[ "$(xdotool getwindowname "$window")" = "$caption - signal.wav - ended" ]]; }
  wait_for 60 ended || fail "the file ended, the title says '$(xdotool getwindowname "$window")'"
  if [ -n "$screenshot" ]; then
    import -window "$window" "$screenshot" || fail "screenshot failed"
  fi
  close_app
  echo "ok: the file's end -> '$caption - signal.wav - ended'"
  ;;
settings)
  # First start ever: centred, nothing saved. Colour off and Auto clicked, every frame saved
  # through the menu, and the window moved.
  start_app first.log --demo
  [ ! -e "$settings_file" ] || fail "a settings file before the first close"
  click_area 437 74   # "Colour off" at (400, 62)
  click_area 327 435  # the "Auto" box at (320, 425)
  open_menu $pictures_menu_x
  xdotool key Down Return  # Save every frame as PNG
  sleep 0.5
  xdotool windowmove "$window" 40 50
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  moved_to="$X,$Y"
  close_app
  [[ $(setting colourOff) = true && $(setting auto) = true &&
    $(setting saveEveryFrame) = true ]] || fail "first start: not written: $(cat "$settings_file")"

  # Second start: everything as it was left, and frames go to the default picture folder.
  pictures="$HOME/Pictures/Tarnview"
  start_app second.log --demo
  [ "$X,$Y" = "$moved_to" ] || fail "second start at $X,$Y, not where it was left ($moved_to)"
  has_picture() { [ "$(pictures_in "$pictures")" -ge 1 ]; }
  wait_for 30 has_picture || fail "second start: no frame saved in $pictures"
  close_app
  [[ $(setting colourOff) = true && $(setting auto) = true &&
    $(setting saveEveryFrame) = true ]] || fail "second start: not read back: $(cat "$settings_file")"
  "$live_tool" pngpsnr demo "$(find "$pictures" -name 'tarnview-*.png' | sort | head -n 1)" >/dev/null ||
    fail "the saved picture does not read"
  echo "ok: two starts keep colour off, Auto, every frame saved and the window at $moved_to"

  # A damaged file: one line on stderr, the defaults, and the window all the same.
  head -c 400 /dev/urandom >"$settings_file"
  start_app damaged.log --demo
  grep -q "^tarnview: settings $settings_file: .*; starting with the defaults$" \
    "$work/damaged.log" || fail "damaged settings: no line on stderr"
  close_app
  [[ $(setting colourOff) = false && $(setting auto) = false ]] ||
    fail "damaged settings: not the defaults: $(cat "$settings_file")"
  echo "ok: damaged settings -> '$(grep '^tarnview: settings' "$work/damaged.log" | cut -c 11-)'," \
    "the window opened with the defaults"

  # A remembered device that is gone: the default input (here the server's default source, a
  # monitor), and the window says so.
  printf '[input]\ndevice=gone.monitor\n' >"$settings_file"
  start_app gone.log
  gone_line='tarnview: Input device gone.monitor is gone; receiving from the default input'
  grep -qx "$gone_line" "$work/gone.log" || fail "gone device: not reported"
  close_app
  [ -z "$(setting device)" ] || fail "gone device: still remembered as '$(setting device)'"
  echo "ok: a gone device -> '${gone_line#tarnview: }'"
  ;;
*)
  echo "usage: live_menus_test.sh input|udp|file|settings TARNVIEW LIVE_TOOL CLOSE_TOOL [SCREENSHOT.png]"
  exit 2
  ;;
esac
