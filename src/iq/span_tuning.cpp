// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/span_tuning.h"

#include <cmath>

namespace tarnview {

// Works out channel edges, dial steps and dial frequencies by plain arithmetic that keeps no
// state; the sideband decides which side of the dial they fall on.
FrequencyRange channelRange(double dialHz, Sideband sideband) {
    const FrequencyRange edges = channelEdges(sideband);
    return {dialHz + edges.lowHz, dialHz + edges.highHz};
}

double dialStep(double hzPerPixel) {
    double step = kFinestDialStepHz;
    // 1, 2, 5 times each power of ten: steps a person can read off the dial.
    constexpr double kFactors[] = {2, 2.5, 2};
    // The factors build on each other: 10, 20, 50, 100. At 46.875 Hz per pixel the loop stops at
    // 50.
    for (int i = 0; step < hzPerPixel; i = (i + 1) % 3) {
        step *= kFactors[i];
    }
    return step;
}

double dialForCarrier(double carrierHz, Sideband sideband, double stepHz) {
    double dial = carrierHz;
    if (sideband == Sideband::kUpper) {
        dial = carrierHz - kCarrierAudioHz;
    } else if (sideband == Sideband::kLower) {
        dial = carrierHz + kCarrierAudioHz;
    }
    return std::round(dial / stepHz) * stepHz;
}

}  // namespace tarnview
