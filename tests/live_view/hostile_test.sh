#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Hostile requests against `receive --http --gallery` while it receives: the table of
# hostile_requests.py (traversal in every spelling and by symbolic links, methods other than
# GET and HEAD, oversized headers, malformed WebSocket frames, slow-loris, IDLE idle
# connections) runs while one viewer watches SECONDS of signal sent at real time. The viewer
# must get every update, the station must lose no input, the picture that PUT and
# DELETE aim at must stay as it was, and nothing outside the folder may be shown.
# usage: hostile_test.sh CLI LIVE_VIEWERS STATION_FEEDER IDLE SECONDS
set -uo pipefail
cli=$1 viewers_tool=$2 feeder=$3 idle=$4 seconds=$5
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnview-live-hostile.XXXXXX")
station_pid='' viewer_pid=''
cleanup() {
  [ -n "$viewer_pid" ] && kill -KILL "$viewer_pid" 2>/dev/null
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

# A folder with a picture in it, a secret beside it, and links that lead out to the secret.
pictures=$work/pictures
"$feeder" "$pictures" 0 1 >"$work/feeder.log" 2>&1 || fail "the feeder could not make the folder"
picture=$(basename "$(head -1 "$work/feeder.log")")
marker="secret-$RANDOM$RANDOM"
echo "$marker" >"$work/secret.txt"
ln -s ../secret.txt "$pictures/out.txt"
ln -s .. "$pictures/outside"
before=$(sha256sum <"$pictures/$picture")

start_station "$work/station.log" --quiet --gallery "$pictures"
"$viewers_tool" "$http_port" "$udp_port" 1 0 "$seconds" 1 >"$work/viewer.log" 2>&1 &
viewer_pid=$!
python3 "$here/hostile_requests.py" "$http_port" "$station_pid" "$marker" "$picture" "$idle" 15 \
  >"$work/table.txt" 2>&1
table=$?
cat "$work/table.txt"
wait "$viewer_pid"
viewer=$?
viewer_pid=''
cat "$work/viewer.log"
[ "$table" -eq 0 ] || fail "$(grep -c '^FAIL' "$work/table.txt") rows of the table failed"
[ "$viewer" -eq 0 ] || fail "the viewer watching through the attacks saw faults"
stop_station
no_input_lost "$work/station.log"
[ "$(sha256sum <"$pictures/$picture" 2>/dev/null)" = "$before" ] || fail "$picture changed or went"
echo "PASS: every hostile request refused or closed, reception unaffected"
