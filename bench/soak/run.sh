#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the soak program and runs it; the Markdown summary goes to standard output, progress
# and one line per burst to standard error. 24 hours of audio take several minutes.
# Usage: bench/soak/run.sh [BUILD_DIR] [HOURS]   (defaults: build, 24); further options such
# as --seed N or --minutes-between-bursts M follow HOURS and go to the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
hours=${2:-24}
shift $(( $# < 2 ? $# : 2 ))
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release -B "$build" >&2
fi
cmake --build "$build" --target soak -j2 >&2
"$build/bench/soak/soak" --hours "$hours" "$@"
