# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shell functions the live end-to-end tests share; sourced, never run. The sourcing script sets
# $work, the scratch folder whose *.log files a failure shows.

# stop PID: ends one process the test started and reaps it; an empty PID is nothing to do.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

fail() {
  echo "FAIL: $*"
  for log in "${work:?the sourcing script sets work}"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
  done
  exit 1
}

# wait_for SECONDS COMMAND...: polls every $poll_interval seconds (0.2 unless the script sets
# it) until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep "${poll_interval:-0.2}"
  done
}
