#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A long reception over UDP, faster than real time: HOURS of 48 kHz audio through
# `tarnview-cli receive`, fed by station_tool as fast as the receiver takes it (it waits while
# the socket's queue is full, so nothing is dropped). Resident memory and open descriptors must
# be the same after the last hour as after the first, no datagram may be lost and every frame
# must be there.
# Usage: soak_test.sh CLI TOOL HOURS [EXTRA RECEIVE OPTIONS...]
set -u
cli=$1 tool=$2 hours=$3
shift 3
work=$(mktemp -d)
pid=''
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../live_helpers.sh
. "$(dirname "$0")/../live_helpers.sh"
cd "$work" || exit 1

"$cli" receive --udp 0 --rate 48000 --quiet "$@" 2>receive.log </dev/null &
pid=$!
port=''
listening() {
  port=$(sed -n 's/.*listening to UDP 127\.0\.0\.1:\([0-9]*\),.*/\1/p' receive.log)
  [ -n "$port" ] || ! kill -0 "$pid" 2>/dev/null
}
wait_for 60 listening || fail "the receiver neither listened nor ended: $(cat receive.log)"
[ -n "$port" ] || fail "the receiver did not start: $(cat receive.log)"

start=$(date +%s.%N)
# Readings every simulated hour; for less than an hour, every simulated six minutes.
if awk -v h="$hours" 'BEGIN { exit !(h < 1) }'; then
  "$tool" soak "$port" "$hours" "$pid" 0.1 >readings.txt || fail "the sender failed"
else
  "$tool" soak "$port" "$hours" "$pid" 1 >readings.txt || fail "the sender failed"
fi
end=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid"
status=$?
pid=''
cat readings.txt
tail -1 receive.log
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM: $(cat receive.log)"
! grep -q 'dropped\|lost' receive.log || fail "input lost: $(cat receive.log)"

# Each frame is 32 packets of 2448 samples at 8000 Hz; the first takes two start-up packets
# more, and the last may still be open.
frames=$(sed -n 's/.* packets; \([0-9]*\) frames.*/\1/p' receive.log)
expected=$(awk -v h="$hours" 'BEGIN { printf "%d", (h * 3600 * 8000 / 2448 - 2) / 32 }')
[[ -n $frames && $((expected - frames)) -le 1 && $frames -le $expected ]] ||
  fail "$frames frames, $expected expected"

first=$(sed -n '1p' readings.txt)
last=$(grep '^hour' readings.txt | tail -1)
read -r _ _ _ rss_first _ fds_first _ <<<"$first"
read -r _ _ _ rss_last _ fds_last _ <<<"$last"
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
speed=$(awk -v h="$hours" -v w="$wall" 'BEGIN { printf "%.0f", h * 3600 / w }')
echo "simulated $hours h in $wall s ($speed x real time): $frames frames;" \
  "RSS $rss_first kB after the first reading, $rss_last kB after the last;" \
  "open descriptors $fds_first and $fds_last"
[ "$fds_first" -eq "$fds_last" ] || fail "open descriptors grew from $fds_first to $fds_last"
# Flat: within 256 kB (the allocator's noise), whatever the length.
[ $((rss_last - rss_first)) -le 256 ] || fail "RSS grew from $rss_first kB to $rss_last kB"
echo "ok: flat memory and descriptors"
