#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarnview-cli receive from a private PulseAudio server's default input: no server at all, then
# a transmission played into it and the server stopped after the first frame (exit status 2,
# one line saying so, the recording whole).
# Usage: sound_server_test.sh TARNVIEW_CLI
set -u
cli=$1
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pulse_pid='' receive_pid='' play_pid=''
cleanup() {
  for pid in "$play_pid" "$receive_pid" "$pulse_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
cd "$work" || exit 1

mkdir -m 700 -p run home
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
printf 'autospawn = no\n' >client.conf
export PULSE_CLIENTCONFIG="$work/client.conf"

timeout 60 "$cli" receive --record-dir none </dev/null 2>no-server.log
status=$?
[ "$status" -eq 2 ] || fail "no server: exit status $status: $(cat no-server.log)"
grep -q "the sound server's default input, 8000 Hz: no sound server answered (" no-server.log ||
  fail "no server: $(cat no-server.log)"
[ ! -e none ] || fail "no server: the recording folder was left behind"

cat >server.pa <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=radio rate=8000 channels=1 format=s16le
load-module module-remap-source source_name=receiver master=radio.monitor channels=1
set-default-sink radio
set-default-source receiver
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F server.pa \
  >pulse.log 2>&1 &
pulse_pid=$!
wait_for 60 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

mkdir rec
"$cli" receive --record-dir rec </dev/null 2>receive.log &
receive_pid=$!
wait_for 60 grep -q 'listening to' receive.log
grep -q "listening to the sound server's default input, 8000 Hz; recording into rec/NBTV_" receive.log ||
  fail "start-up: $(cat receive.log)"
"$cli" encode --test-picture smooth --frames 2 --start-packet 3 --play 2>/dev/null &
play_pid=$!
wait_for 60 grep -q ' frame 1:' receive.log ||
  fail "no frame from the sound server: $(cat receive.log)"

kill -TERM "$pulse_pid"
wait "$pulse_pid" 2>/dev/null
pulse_pid=''
wait "$receive_pid"
status=$?
receive_pid=''
[ "$status" -eq 2 ] || fail "server stopped: exit status $status: $(cat receive.log)"
tail -1 receive.log | grep -q "default input, 8000 Hz failed: .*; after [0-9]* packets kept [0-9]* frames\? ([0-9]* recorded in rec/NBTV_" ||
  fail "server stopped: $(tail -1 receive.log)"
size=$(stat -c %s rec/NBTV_*.tv)
((size > 0 && size % 196616 == 0)) || fail "recording of $size bytes"
echo "server stopped: $(tail -1 receive.log)"
echo "ok: no server, and a server lost while receiving"
