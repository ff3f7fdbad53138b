#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What viewers cost the station: one `receive --http` receives MINUTES of signal over UDP twice
# at SPEED times real time, first with no viewer (the yardstick) and then with VIEWERS viewers
# of its live view (live_viewers; SLOW of them stop reading); then the hostile table with 10 000 idle
# connections. Prints the station's CPU time for each pass, the extra CPU per second of signal
# as a share of one core, its resident memory over the run, and the table's figures.
# usage: bench/live/run.sh [BUILD_DIR] [MINUTES] [SPEED] [VIEWERS] [SLOW]
set -uo pipefail
build=${1:-build} minutes=${2:-10} speed=${3:-4} viewers=${4:-200} slow=${5:-10}
cli=$build/src/cli/tarnview-cli
sender=$build/tests/live_view/signal_sender
viewers_tool=$build/tests/live_view/live_viewers
here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../../tests
for program in "$cli" "$sender" "$viewers_tool"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-live-bench.XXXXXX")
station_pid='' sampler_pid=''
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null
  [ -n "$station_pid" ] && kill -KILL "$station_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../../tests/live_helpers.sh
. "$tests/live_helpers.sh"
# shellcheck source=../../tests/live_view/live_station.sh
. "$tests/live_view/live_station.sh"
seconds=$((minutes * 60))

start_station "$work/station.log" --quiet
# Resident memory every 5 s, for the whole run.
(
  while kill -0 "$station_pid" 2>/dev/null; do
    echo "$(date +%s) $(awk '/^VmRSS:/ { print $2 }' "/proc/$station_pid/status")"
    sleep 5
  done
) >"$work/rss.txt" &
sampler_pid=$!

cpu0=$(station_cpu_seconds)
t0=$(date +%s.%N)
"$sender" "$udp_port" "$seconds" "$speed" >/dev/null || fail "the sender failed"
sleep 2
cpu1=$(station_cpu_seconds)
t1=$(date +%s.%N)
rss_between=$(awk '/^VmRSS:/ { print $2 }' "/proc/$station_pid/status")
"$viewers_tool" "$http_port" "$udp_port" "$viewers" "$slow" "$seconds" "$speed" timed \
  >"$work/viewers.txt" 2>&1
status=$?
cpu2=$(station_cpu_seconds)
t2=$(date +%s.%N)
cat "$work/viewers.txt"
[ "$status" -eq 0 ] || fail "the viewers saw faults"
rss_after=$(awk '/^VmRSS:/ { print $2 }' "/proc/$station_pid/status")
fds=$(find "/proc/$station_pid/fd" -mindepth 1 | wc -l)

awk -v c0="$cpu0" -v c1="$cpu1" -v c2="$cpu2" -v t0="$t0" -v t1="$t1" -v t2="$t2" \
  -v s="$seconds" -v n="$viewers" -v speed="$speed" 'BEGIN {
  printf "no viewer:   %.2f CPU s in %.1f s of wall time for %d s of signal at %s x real time\n",
    c1 - c0, t1 - t0, s, speed
  printf "%d viewers: %.2f CPU s in %.1f s of wall time for the same signal\n", n, c2 - c1, t2 - t1
  printf "viewers add %.3f CPU s per second of signal: %.1f %% of one core at real time\n",
    (c2 - c1 - (c1 - c0)) / s, 100 * (c2 - c1 - (c1 - c0)) / s
}'
# Resident memory every minute of wall time, from the start of the run.
awk 'NR == 1 { start = $1 } ($1 - start) % 60 < 5 { line = line sprintf(" %d:%d", ($1 - start) / 60, $2) }
  END { print "resident memory, minute:kB," line }' "$work/rss.txt"
echo "after the viewers pass: resident memory $rss_between kB before it and $rss_after kB after; $fds open descriptors"
kill "$sampler_pid" 2>/dev/null
sampler_pid=''
stop_station
no_input_lost "$work/station.log"

# 10 000 idle connections and the rest of the hostile table, on a fresh station with a folder.
picture=$("$build/tests/browser/station_feeder" "$work/pictures" 0 1 2>/dev/null) ||
  fail "the feeder could not make a folder"
echo "secret-bench" >"$work/secret.txt"
ln -s ../secret.txt "$work/pictures/out.txt"
ln -s .. "$work/pictures/outside"
start_station "$work/hostile.log" --quiet --gallery "$work/pictures"
python3 "$tests/live_view/hostile_requests.py" "$http_port" "$station_pid" secret-bench \
  "$(basename "$picture")" 10000 15 ||
  fail "the hostile table failed"
stop_station
