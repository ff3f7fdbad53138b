#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop receiver in a real X server with a private PulseAudio server whose default input
# carries our own transmission:
#   1. no sound server: "No suitable device found" in a message box, and no main window;
#   2. the transmission: "Save video" records two frames that match the transmitted picture
#      (PSNR >= 25 dB), with a screenshot of the window receiving;
#      a stopped receiver loses nothing, a suspended source shows lost input in the title;
#   3. a file-size limit reached while recording: the failure is reported, the receiver goes
#      on, and the file keeps its whole records;
#   4. the sound server dies while the window records: its error in a message box, then the
#      end, with the recording closed on a whole record.
# Starts and stops Xvfb and PulseAudio itself, each by its own process id.
# usage: live_window_test.sh TARNVIEW LIVE_TOOL CLOSE_TOOL SCREENSHOT.png
set -uo pipefail

tarnview=$1 live_tool=$2 close_tool=$3 screenshot=$4
readonly skip=77 min_psnr=25 frames_wanted=2 record_bytes=196616
readonly caption='Tarnview - 128x96 pixels'
# The title names the input after the caption.
readonly main_title="$caption - the default input"

for tool in Xvfb pulseaudio pactl pacat paplay xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs it)"
    exit $skip
  fi
done

# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-live.XXXXXX")
xvfb_pid='' pulse_pid='' silence_pid='' player_pid='' app_pid=''

cleanup() {
  stop "$app_pid"; stop "$player_pid"; stop "$silence_pid"; stop "$pulse_pid"; stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# --- X server on a free display number, chosen by Xvfb itself.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# --- Private sound-server environment: nothing of the user's session is used or changed.
mkdir -m 700 "$work/run" "$work/home" "$work/records"
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
# Remembered settings live here, so no run sees another's.
export XDG_CONFIG_HOME="$work/config"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
# No client may start a server of its own when ours is not running.
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"
export QT_QPA_PLATFORM=xcb

visible_main_window() { xdotool search --onlyvisible --name "^${caption}( - |\$)" 2>/dev/null | head -n 1; }
# A visible window of the process other than the main window: the message box.
visible_box() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" != "$caption"* ]] && { echo "$w"; return 0; }
  done
  return 1
}
has_box() { [ -n "$(visible_box)" ]; }
main_window_shown() { [ -n "$(visible_main_window)" ]; }
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
# Confirms the message box with its OK button (Return) and collects the exit status.
confirm_box_and_reap() {
  local box
  box=$(visible_box) || fail "$1: no message box"
  xdotool key --window "$box" Return
  wait_for 30 app_ended || fail "$1: still running after the message box"
  wait "$app_pid"; app_status=$?; app_pid=''
}

# --- 1. No sound server.
(cd "$work/records" && exec "$tarnview") >"$work/no-server.log" 2>&1 &
app_pid=$!
wait_for 30 has_box || fail "no server: no message box appeared"
grep -q 'No suitable device found' "$work/no-server.log" || fail "no server: wrong message"
[ -z "$(visible_main_window)" ] || fail "no server: the main window was shown"
confirm_box_and_reap "no server"
[ "$app_status" -ne 0 ] || fail "no server: exit status 0"
[ -z "$(ls -A "$work/records")" ] || fail "no server: files were written"
echo "ok: no server -> 'No suitable device found', no window, exit status $app_status"

# --- 2. A sound server whose default input is a null sink's monitor carrying the signal.
# Qt lists no monitor sources, hence the remapped source in front of it.
cat >"$work/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=transmitter rate=8000 channels=1 format=s16le
load-module module-remap-source source_name=receiver master=transmitter.monitor channels=1
set-default-sink transmitter
set-default-source receiver
PA
start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes --use-pid-file=no \
    -F "$work/server.pa" --log-target=stderr >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  wait_for 30 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
  # Silence keeps the sink, and so the receiver's input, running at a steady pace.
  pacat --playback --device=transmitter --rate=8000 --channels=1 --format=s16le \
    </dev/zero >"$work/silence.log" 2>&1 &
  silence_pid=$!
}
start_pulse
"$live_tool" encode "$work/signal.wav" 3 || fail "cannot make the transmission"

(cd "$work/records" && exec "$tarnview") >"$work/receive.log" 2>&1 &
app_pid=$!
wait_for 30 main_window_shown || fail "the main window did not appear"
window=$(visible_main_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
# The menu bar lies above the 580 x 520 receiver area; every position below is the area's.
menu_height=$((HEIGHT - 520))
[[ $WIDTH = 580 && $menu_height -gt 0 && $menu_height -lt 60 ]] ||
  fail "client area ${WIDTH}x${HEIGHT}, not 580 wide with a menu bar above 520"
# click_area X Y: a left click at the receiver area's (X, Y).
click_area() { xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click 1; }

paplay --device=transmitter "$work/signal.wav" >"$work/player.log" 2>&1 &
player_pid=$!
sleep 1
# "Save video" is at (476, 36), 75 x 25.
click_area 513 48
recording() { find "$work/records" -name 'NBTV_*.tv' | head -n 1; }
recording_started() { [ -n "$(recording)" ]; }
wait_for 30 recording_started || fail "'Save video' made no recording file"
record_file=$(recording)
enough_frames() { [ "$(stat -c %s "$record_file")" -ge $((frames_wanted * record_bytes)) ]; }
wait_for 40 enough_frames || fail "fewer than $frames_wanted frames recorded"
sleep 1  # let the window repaint the label and picture of the last frame
import -window "$window" +dither -colors 256 "png8:$work/window.png" || fail "screenshot failed"
click_area 513 48  # "Close file"
sleep 0.5

# Input delivered late but whole (the process stopped; the server keeps its audio) is not lost;
# input the server never captured (its source suspended) is, and the title says how much.
title() { xdotool getwindowname "$window" 2>/dev/null; }
kill -STOP "$app_pid"; sleep 3; kill -CONT "$app_pid"
sleep 6  # long enough for the receiver to have judged the gap
[ "$(title)" = "$main_title" ] || fail "late input counted as lost: '$(title)'"
# The source is suspended for at least the time from the first command's return to the second
# one's start, and at most from the first one's start to the second one's return: on a busy
# machine the commands themselves take a while, so the bounds are measured, not assumed. The
# receiver judges a gap to within 1.5 s.
now() { date +%s.%N; }
asked=$(now); pactl suspend-source receiver 1; suspended=$(now)
sleep 3
resuming=$(now); pactl suspend-source receiver 0; resumed=$(now)
lost_shown() { [[ "$(title)" =~ ^"$main_title - "([0-9]+\.[0-9])" s of input lost"$ ]]; }
wait_for 30 lost_shown || fail "3 s of input lost, title '$(title)'"
lost_shown; lost=${BASH_REMATCH[1]}
awk -v s="$lost" -v a="$asked" -v b="$suspended" -v c="$resuming" -v d="$resumed" \
  'BEGIN { exit !(s >= c - b - 1.5 && s <= d - a + 1.5) }' ||
  fail "suspended for $(awk -v b="$suspended" -v c="$resuming" 'BEGIN { print c - b }') s, shown as $lost s lost"
echo "ok: a 3 s stop of the receiver loses nothing; a 3 s suspended source shows '$(title)'"
"$close_tool" "$window" || fail "cannot ask the window to close"
wait_for 30 app_ended || fail "the window did not close"
wait "$app_pid"; app_status=$?; app_pid=''
[ "$app_status" -eq 0 ] || fail "exit status $app_status after closing the window"
stop "$player_pid"; player_pid=''

"$live_tool" psnr "$record_file" >"$work/psnr.log" 2>&1 || fail "the recording does not decode"
cat "$work/psnr.log"
last_psnr=$(grep '^frame' "$work/psnr.log" | tail -n 1 | awk '{print $3}')
awk -v p="$last_psnr" -v m="$min_psnr" 'BEGIN { exit !(p >= m) }' ||
  fail "last recorded frame at ${last_psnr} dB, below ${min_psnr} dB"
mkdir -p "$(dirname "$screenshot")"
cp "$work/window.png" "$screenshot"
echo "ok: recorded $(($(stat -c %s "$record_file") / record_bytes)) frames, last at ${last_psnr} dB;" \
  "screenshot $screenshot"

# --- 3. A file-size limit of one and a half records (ulimit counts KiB). Frames complete
# whether or not a transmission is on the air, so the silence is enough to record.
mkdir -p "$work/limited"
(cd "$work/limited" && ulimit -f $(((record_bytes + record_bytes / 2) / 1024)) && exec "$tarnview") \
  >"$work/size-limit.log" 2>&1 &
app_pid=$!
wait_for 30 main_window_shown || fail "size limit: the main window did not appear"
window=$(visible_main_window)
click_area 513 48
failure_reported() { grep -q '^tarnview: Recording failed: cannot write ' "$work/size-limit.log"; }
wait_for 40 failure_reported || fail "size limit: no recording failure reported"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "size limit: the receiver died"
limited_file=$(find "$work/limited" -name 'NBTV_*.tv' | head -n 1)
[ -n "$limited_file" ] || fail "size limit: no recording file"
[ "$(stat -c %s "$limited_file")" -eq "$record_bytes" ] ||
  fail "size limit: $(stat -c %s "$limited_file") bytes kept, not one whole record"
"$close_tool" "$window" || fail "size limit: cannot ask the window to close"
wait_for 30 app_ended || fail "size limit: the window did not close"
wait "$app_pid"; app_status=$?; app_pid=''
[ "$app_status" -eq 0 ] || fail "size limit: exit status $app_status after closing the window"
echo "ok: size limit -> '$(grep '^tarnview: Recording failed' "$work/size-limit.log" | cut -c 11-)'," \
  "one whole record kept, receiver went on"

# --- 4. The sound server goes away while the window records.
mkdir -p "$work/lost"
(cd "$work/lost" && exec "$tarnview") >"$work/server-lost.log" 2>&1 &
app_pid=$!
wait_for 30 main_window_shown || fail "server lost: the main window did not appear"
window=$(visible_main_window)
click_area 513 48
lost_file() { find "$work/lost" -name 'NBTV_*.tv' | head -n 1; }
first_record() { [ -n "$(lost_file)" ] && [ "$(stat -c %s "$(lost_file)")" -ge $record_bytes ]; }
wait_for 30 first_record || fail "server lost: nothing recorded before the server went"
stop "$silence_pid"; silence_pid=''
stop "$pulse_pid"; pulse_pid=''
wait_for 30 has_box || fail "server lost: no message box"
grep -q '^tarnview: ' "$work/server-lost.log" || fail "server lost: no error text"
confirm_box_and_reap "server lost"
lost_size=$(stat -c %s "$(lost_file)")
((lost_size > 0 && lost_size % record_bytes == 0)) ||
  fail "server lost: the recording holds $lost_size bytes, not whole records"
echo "ok: server lost -> '$(grep '^tarnview: ' "$work/server-lost.log" | head -n 1 | cut -c 11-)'," \
  "window closed, exit status $app_status, $((lost_size / record_bytes)) whole records kept"
