// SPDX-License-Identifier: GPL-3.0-or-later
// How an IQ rate is brought down to the channel filter's rate: integer decimating stages, then
// an arbitrary resampler when the rate is no multiple of the channel rate.
#pragma once

#include <vector>

namespace tarnview {

inline constexpr double kChannelRate = 16000.0;  // complex samples per second

struct DecimationPlan {
    std::vector<int> factors;    // each stage's decimation, largest first; empty: none
    double resampleRatio = 1.0;  // output over input rate of the last step; 1: not needed
};

// Throws std::invalid_argument for a rate that is not finite or below 8000.
DecimationPlan planDecimation(double inputRate);

}  // namespace tarnview
