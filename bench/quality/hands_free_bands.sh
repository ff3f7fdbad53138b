#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the band-by-band hands-free table (Markdown) on standard output; builds only the
# hands_free_bands program.
# Usage: bench/quality/hands_free_bands.sh [BUILD_DIR]   (default: build, configured as Release if missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release -B "$build" >&2
fi
cmake --build "$build" --target hands_free_bands -j2 >&2
"$build/bench/quality/hands_free_bands"
