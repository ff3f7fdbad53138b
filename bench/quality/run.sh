#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the decoded-picture quality table (Markdown) and its note on standard output; builds
# only the quality_table program, whose progress goes to standard error.
# Usage: bench/quality/run.sh [BUILD_DIR]   (default: build, configured as Release if missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release -B "$build" >&2
fi
cmake --build "$build" --target quality_table -j2 >&2
"$build/bench/quality/quality_table"
