# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Starting and stopping the station the live-view tests watch; sourced after live_helpers.sh,
# never run. The sourcing script sets $cli, and $work for the logs.

# start_station LOG [RECEIVE OPTIONS...]: `receive` on a free UDP port (raw 8000 Hz) with its
# live view on a free HTTP port; sets station_pid, udp_port and http_port. The HTTP port is
# picked by the kernel and may be taken by another program before the station binds it: the
# station then refuses to start, and the next attempt picks again. HTTP_PORT, when set, is
# taken as it is (a restart on the same address).
start_station() {
  station_log=$1
  shift
  local attempt
  for attempt in 1 2 3 4 5; do
    local port=${HTTP_PORT:-}
    [ -n "$port" ] || port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    : >"$station_log"  # there before the station writes to it, for station_listening to read
    "${cli:?the sourcing script sets cli}" receive --udp 0 --rate 8000 --http "127.0.0.1:$port" "$@" \
      2>"$station_log" </dev/null &
    station_pid=$!
    udp_port='' http_port=''
    wait_for 60 station_listening || fail "the station neither listened nor ended (attempt $attempt)"
    [[ -n $udp_port && -n $http_port ]] && return 0
    wait "$station_pid" 2>/dev/null
    station_pid=''
    grep -q "in use" "$station_log" || fail "the station did not start: $(cat "$station_log")"
  done
  fail "no free HTTP port in five attempts: $(cat "$station_log")"
}

# True once the station's start-up lines give both ports, or once it has ended.
station_listening() {
  udp_port=$(sed -n 's/.*listening to UDP 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$station_log")
  http_port=$(sed -n 's|.*live view at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$station_log")
  [[ -n $udp_port && -n $http_port ]] || ! kill -0 "$station_pid" 2>/dev/null
}

# stop_station: SIGTERM, as a service manager stops it; fails unless it ends with status 0.
stop_station() {
  kill -TERM "$station_pid"
  wait "$station_pid"
  local status=$?
  station_pid=''
  [ "$status" -eq 0 ] || fail "the station ended with status $status"
}

# CPU seconds the station has used, user and system, from /proc.
station_cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz }' \
    "/proc/$station_pid/stat"
}

# The station's own count of lost input must stay silent: any loss line fails the test.
no_input_lost() {
  ! grep -q 'lost\|dropped by a full receive queue' "$1" || fail "the station lost input: $(grep 'lost\|dropped' "$1")"
}
