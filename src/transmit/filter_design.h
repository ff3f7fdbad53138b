// SPDX-License-Identifier: GPL-3.0-or-later
// Filter designs shared by the channel simulator and the streaming soak stages.
#pragma once

#include <array>
#include <vector>

namespace tarnview {

// Interpolator: a Kaiser-windowed sinc of 2 x 16 taps, tabulated at 256 fractional positions.
inline constexpr int kInterpolatorHalf = 16;
inline constexpr int kInterpolatorTaps = 2 * kInterpolatorHalf;
inline constexpr int kInterpolatorPhases = 256;
using InterpolatorTable = std::vector<std::array<double, kInterpolatorTaps>>;

// kInterpolatorPhases + 1 rows; row p for a position p / 256 past an input sample, tap i for
// the input at floor(position) - 15 + i; every row has unit gain at 0 Hz.
InterpolatorTable buildInterpolatorTable();

// Hilbert transformer of 2 x 127 + 1 taps, index n + 127: 2 / (pi n) at odd n, Blackman window.
inline constexpr int kHilbertHalf = 127;
std::vector<double> buildHilbertTaps();

}  // namespace tarnview
