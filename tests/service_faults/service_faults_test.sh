#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How the programs meet signals, service managers and a missing sound server; each case a small
# fixture run as separate processes:
#   hangup              SIGHUP to receive (its on-frame program and that program's child
#                       running), decode and the window: the summary line, whole records, the
#                       on-frame program's group ended; exit 0 for receive, 128 + 1 otherwise
#   left_behind         an on-frame program that leaves `sleep 1000 &` behind: the child is
#                       ended while reception goes on
#   no_server           no sound server, then no pactl: receive, receive --device and
#                       tarnview --list-devices say which, with exit status 2
#   interrupt_monitor   Ctrl-C (SIGINT to the whole process group, as a terminal sends it)
#                       while capturing a monitor source through parec: exit 0 for receive,
#                       130 for the window, never "the recording client ended"   (live)
#   stop_every_process  SIGTERM to every process of the receiver, parec first, as systemd's
#                       default KillMode does: exit 0, no failure                 (live)
#   no_parec            a server that answers but no parec: said as such        (live)
# Usage: service_faults_test.sh CASE TARNVIEW_CLI TARNVIEW|none
set -u
case_name=$1 cli=$(readlink -f "$2") window=$3
[ "$window" = none ] || window=$(readlink -f "$window")
work=$(mktemp -d)
started=()  # every process the test starts, and what they may leave behind, killed at exit
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
poll_interval=0.05
cd "$work" || exit 1

readonly record_bytes=196616
# Nothing of the user's session: no server but the one a case starts, and none started by a
# client on its own.
mkdir -m 700 run home
export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run/pulse" HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE
printf 'autospawn = no\n' >client.conf
export PULSE_CLIENTCONFIG="$work/client.conf"
export QT_QPA_PLATFORM=offscreen

# Ended: gone, or a zombie that only waits for its new parent to reap it.
ended() {
  local state
  state=$(ps -o stat= -p "$1")
  [ -z "$state" ] || [[ $state == Z* ]]
}
alive() { ! ended "$1"; }
# catches_hangup PID PROGRAM: the program runs and has its SIGHUP handler in place (bit 0 of
# SigCgt): a signal sent earlier would meet the default action and test nothing of ours. Until
# the exec, the shell's own child catches SIGHUP too, for the traps of this script.
catches_hangup() {
  local mask
  [ "$(readlink "/proc/$1/exe")" = "$(readlink -f "$2")" ] || return 1
  mask=$(sed -n 's/^SigCgt:\s*//p' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && (((16#$mask & 1) != 0))
}
# Raw s16le 8000 Hz mono: the WAV that encode writes, without its 44-byte header.
make_raw() {
  "$cli" encode --test-picture smooth --frames "$1" --start-packet 3 -o signal.wav 2>/dev/null ||
    fail "encode"
  tail -c +45 signal.wav >signal.raw
}
whole_records() {
  local size
  size=$(stat -c %s "$1") || fail "no recording $1"
  ((size > 0 && size % record_bytes == 0)) || fail "$1: $size bytes, not whole records"
}
# Writes the signal into a FIFO that stays open, so that the reader never sees its input end;
# sets feed_pid.
feed_and_hold() {
  mkfifo "$1"
  { cat signal.raw && exec sleep 1000; } >"$1" &
  feed_pid=$!
  started+=("$feed_pid")
}

case $case_name in
hangup)
  make_raw 2
  # The on-frame program holds its run open with a child of its own, as a slow upload would.
  cat >hold.sh <<HOLD
#!/bin/sh
sleep 1000 &
echo "\$\$ \$!" >"$work/run.pids"
wait
HOLD
  chmod +x hold.sh
  feed_and_hold receive.fifo
  mkdir rec
  "$cli" receive - --gallery pictures --on-frame ./hold.sh --record-dir rec <receive.fifo \
    2>receive.log &
  pid=$!
  started+=("$pid")
  wait_for 120 test -s run.pids || fail "receive: the on-frame program never ran"
  read -r program child <run.pids
  started+=("$program" "$child")
  wait_for 60 catches_hangup "$pid" "$cli" || fail "receive: no SIGHUP handler"
  kill -HUP "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "receive after SIGHUP: exit status $status"
  tail -1 receive.log | grep -q 'receive: interrupted (SIGHUP) after [0-9]* packets; [1-9][0-9]* frames\? ([0-9]* recorded in rec/NBTV_' ||
    fail "receive after SIGHUP: $(tail -1 receive.log)"
  whole_records rec/NBTV_*.tv
  wait_for 60 ended "$program" || fail "receive after SIGHUP: the on-frame program runs on"
  wait_for 60 ended "$child" || fail "receive after SIGHUP: the on-frame program's child runs on"
  echo "receive: $(tail -1 receive.log)"

  # decode, stopped in the middle of its input.
  feed_and_hold decode.fifo
  "$cli" decode - --record decoded.tv <decode.fifo >/dev/null 2>decode.log &
  pid=$!
  started+=("$pid")
  wait_for 120 test -s decoded.tv || fail "decode: nothing recorded: $(cat decode.log)"
  wait_for 60 catches_hangup "$pid" "$cli" || fail "decode: no SIGHUP handler"
  kill -HUP "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 129 ] || fail "decode after SIGHUP: exit status $status"
  grep -q '^tarnview-cli: standard input: interrupted (SIGHUP) after [0-9]* packets; kept [0-9]* frames\?' decode.log ||
    fail "decode after SIGHUP: $(cat decode.log)"
  whole_records decoded.tv
  echo "decode: $(cat decode.log)"

  if [ "$window" != none ]; then
    "$window" --demo 2>window.log &
    pid=$!
    started+=("$pid")
    wait_for 60 catches_hangup "$pid" "$window" || fail "window: no SIGHUP handler"
    kill -HUP "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 129 ] || fail "window after SIGHUP: exit status $status"
    [ "$(cat window.log)" = "tarnview: interrupted (SIGHUP)" ] ||
      fail "window after SIGHUP: $(cat window.log)"
    echo "window: $(cat window.log)"
  fi
  echo "ok: SIGHUP ends receive, decode and the window as SIGTERM does"
  ;;

left_behind)
  make_raw 3
  cat >leave.sh <<LEAVE
#!/bin/sh
sleep 1000 &
echo \$! >>"$work/children"
LEAVE
  chmod +x leave.sh
  feed_and_hold receive.fifo
  "$cli" receive - --gallery pictures --on-frame ./leave.sh <receive.fifo 2>receive.log &
  pid=$!
  started+=("$pid")
  wait_for 120 test -s children || fail "the on-frame program never ran: $(cat receive.log)"
  read -r child <children
  started+=("$child")
  wait_for 60 ended "$child" || fail "the on-frame program's background child runs on"
  alive "$pid" || fail "the receiver ended: $(cat receive.log)"
  grep -q "on-frame program ./leave.sh for $work/pictures/tarnview-.*\.png left processes running; ended them" receive.log ||
    fail "no line about what the program left: $(cat receive.log)"
  # The feeder ends, and with it the input: every run's child is gone by the end.
  kill "$feed_pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "exit status $status: $(cat receive.log)"
  while read -r child; do
    started+=("$child")
    wait_for 60 ended "$child" || fail "a background child of a later run runs on"
  done <children
  echo "ok: $(wc -l <children) runs, each one's background child ended"
  ;;

no_server)
  mkdir empty-path
  # expect LABEL TEXT COMMAND...: exit status 2 and TEXT in what the command says.
  expect() {
    local label=$1 text=$2
    shift 2
    timeout 120 "$@" </dev/null >"$label.out" 2>"$label.log"
    local status=$?
    [ "$status" -eq 2 ] || fail "$label: exit status $status: $(cat "$label.log")"
    grep -qF -- "$text" "$label.log" || fail "$label: $(cat "$label.log")"
    [ ! -s "$label.out" ] || fail "$label: an answer on standard output: $(cat "$label.out")"
    echo "$label: $(cat "$label.log")"
  }
  nothing="PULSE_SERVER=unix:$work/no-server"
  no_pactl="PATH=$work/empty-path"
  expect receive-no-server \
    "the sound server's default input, 8000 Hz: no sound server answered (" \
    env "$nothing" "$cli" receive --record-dir none
  [ ! -e none ] || fail "no server: the recording folder was made"
  expect receive-device-no-server "input device radio.monitor, 8000 Hz: no sound server answered (" \
    env "$nothing" "$cli" receive --device radio.monitor
  expect receive-no-pactl \
    "the sound server's default input, 8000 Hz: pactl is not installed (package pulseaudio-utils)" \
    env "$no_pactl" "$cli" receive
  if [ "$window" != none ]; then
    expect list-devices-no-server "tarnview: no sound server answered (" \
      env "$nothing" "$window" --list-devices
    expect list-devices-no-pactl "tarnview: pactl is not installed (package pulseaudio-utils)" \
      env "$no_pactl" "$window" --list-devices
  fi
  echo "ok: no sound server and no pactl are said as such"
  ;;

interrupt_monitor | stop_every_process | no_parec)
  for tool in pulseaudio pactl parec; do
    command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
  done
  cat >server.pa <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=radio rate=8000 channels=1 format=s16le
PA
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F server.pa \
    >pulse.log 2>&1 &
  started+=("$!")
  wait_for 60 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

  if [ "$case_name" = no_parec ]; then
    mkdir only-pactl
    ln -s "$(command -v pactl)" only-pactl/pactl
    timeout 120 env PATH="$work/only-pactl" "$cli" receive --device radio.monitor \
      </dev/null 2>no-parec.log
    status=$?
    [ "$status" -eq 2 ] || fail "no parec: exit status $status: $(cat no-parec.log)"
    grep -qF 'input device radio.monitor, 8000 Hz: parec is not installed (package pulseaudio-utils)' \
      no-parec.log || fail "no parec: $(cat no-parec.log)"
    echo "ok: $(cat no-parec.log)"
    exit 0
  fi

  # start LOG PROGRAM ARGS...: in a process group (and session) of its own, as a terminal's
  # foreground job or a service is; waits for its parec; sets pid and parec.
  start() {
    local log=$1
    shift
    setsid "$@" </dev/null 2>"$log" &
    pid=$!
    started+=("$pid")
    capturing() {
      parec=$(pgrep -P "$pid" -x parec)
      [ -n "$parec" ] || ! kill -0 "$pid" 2>/dev/null
    }
    wait_for 60 capturing || fail "neither capturing nor ended: $(cat "$log")"
    [ -n "$parec" ] || fail "ended before capturing: $(cat "$log")"
    started+=("$parec")
    [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$pid" ] || fail "not a process group of its own"
    wait_for 60 catches_hangup "$pid" "$1" || fail "no signal handlers"
  }
  # finish LABEL LOG STATUS ENDING: the exit status, the last line, no failure, parec ended.
  finish() {
    local label=$1 log=$2 expected=$3 ending=$4
    wait "$pid"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$label: exit status $status: $(cat "$log")"
    ! grep -qiE 'recording client ended|failed|stream error|connection' "$log" ||
      fail "$label: a failure reported: $(cat "$log")"
    tail -1 "$log" | grep -qF -- "$ending" || fail "$label: last line $(tail -1 "$log")"
    ended "$parec" || fail "$label: parec runs on"
  }
  # Each run is a race between our handler and parec's end: several runs, as one in three
  # passed before the recording client had a group of its own.
  for run in 1 2 3 4 5; do
    start "receive-$run.log" "$cli" receive --device radio.monitor
    if [ "$case_name" = interrupt_monitor ]; then
      kill -INT -- "-$pid"
      finish "receive, Ctrl-C, run $run" "receive-$run.log" 0 \
        'receive: interrupted (SIGINT) after'
    else
      # Every process of the "unit", the recording client first.
      kill -TERM "$parec" "$pid"
      finish "receive, every process stopped, run $run" "receive-$run.log" 0 \
        'receive: interrupted (SIGTERM) after'
    fi
  done
  echo "receive: $(tail -1 receive-5.log)"
  if [ "$window" != none ] && [ "$case_name" = interrupt_monitor ]; then
    for run in 1 2 3; do
      start "window-$run.log" "$window" --device radio.monitor
      kill -INT -- "-$pid"
      finish "window, Ctrl-C, run $run" "window-$run.log" 130 'tarnview: interrupted (SIGINT)'
    done
    echo "window: $(tail -1 window-3.log)"
  fi
  echo "ok: $case_name while capturing a monitor through parec"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
