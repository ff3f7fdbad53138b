#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Eight hours (or HOURS) of `tarnview-cli receive --udp` at 48 kHz, simulated as fast as the
# receiver takes the datagrams: resident memory and open descriptors after every simulated
# hour, the frames received, the time it took. Extra arguments go to `receive` (e.g. --auto).
# Usage: bench/station_soak.sh [BUILD_DIR] [HOURS] [RECEIVE OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
hours=${2:-8}
shift $(($# > 2 ? 2 : $#))
exec bash tests/station/soak_test.sh "$build/src/cli/tarnview-cli" \
  "$build/tests/station/station_tool" "$hours" "$@"
