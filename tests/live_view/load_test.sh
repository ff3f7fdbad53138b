#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many viewers of one station: live_viewers opens VIEWERS WebSocket viewers (SLOW of them slow)
# of `receive --http` and sends it SECONDS of signal over UDP at SPEED times real time. Every
# steady viewer must get every update in order, slow ones must get everything or be closed (with
# `closed`: must be closed), and the station must lose no input. Prints the figures (the delays
# among them: bench/live/run.sh holds them to 0.5 s) and the station's CPU time.
# usage: load_test.sh CLI LIVE_VIEWERS VIEWERS SLOW SECONDS SPEED [closed]
set -uo pipefail
cli=$1 viewers_tool=$2 viewers=$3 slow=$4 seconds=$5 speed=$6 slow_outcome=${7:-}
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-live-load.XXXXXX")
station_pid=''
cleanup() {
  [ -n "$station_pid" ] && kill -KILL "$station_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
here=$(dirname "$0")
# shellcheck source=../live_helpers.sh
. "$here/../live_helpers.sh"
# shellcheck source=live_station.sh
. "$here/live_station.sh"

start_station "$work/station.log" --quiet
cpu_before=$(station_cpu_seconds)
start=$(date +%s.%N)
# shellcheck disable=SC2086  # no outcome given is no argument
"$viewers_tool" "$http_port" "$udp_port" "$viewers" "$slow" "$seconds" "$speed" $slow_outcome \
  >"$work/viewers.txt" 2>&1
status=$?
end=$(date +%s.%N)
cpu_after=$(station_cpu_seconds)
cat "$work/viewers.txt"
[ "$status" -eq 0 ] || fail "the viewers saw faults (exit status $status)"
kill -0 "$station_pid" 2>/dev/null || fail "the station ended under the load"
stop_station
no_input_lost "$work/station.log"
awk -v a="$cpu_before" -v b="$cpu_after" -v s="$start" -v e="$end" -v sig="$seconds" 'BEGIN {
  printf "station: %.2f CPU s over %.1f s of wall time for %s s of signal (%.1f %% of one core)\n",
    b - a, e - s, sig, 100 * (b - a) / (e - s) }'
echo "PASS: $viewers viewers, $slow of them slow, $seconds s of signal at $speed x real time"
