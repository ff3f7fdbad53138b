// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/sdr_rate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnview {

namespace {

constexpr double kAudioRate = 8000;
// Below this the span is too narrow for the tuning offset to keep the DC spike well away.
constexpr double kNarrowestComfortableRate = 48000;

// The candidate a range offers: the multiple of 8000 Hz within it nearest the preferred rate,
// or the end nearest it when the range holds no multiple.
double candidateIn(const RateRange& range) {
    const double wanted = std::round(kPreferredRadioRate / kAudioRate) * kAudioRate;
    const double lowest = std::ceil(range.minimum / kAudioRate) * kAudioRate;
    const double highest = std::floor(range.maximum / kAudioRate) * kAudioRate;
    if (lowest <= highest) {
        return std::min(std::max(wanted, lowest), highest);
    }
    return std::abs(range.minimum - wanted) < std::abs(range.maximum - wanted) ? range.minimum
                                                                               : range.maximum;
}

}  // namespace

double chooseRadioRate(const std::vector<RateRange>& offered) {
    double best = 0;
    // Lexicographic: too narrow; octaves from the preferred rate, since a rate twice as high
    // costs twice as much; not a multiple of 8000 Hz, which needs a resampler; the exact distance.
    using Cost = std::tuple<bool, long, bool, double>;
    Cost bestCost{true, std::numeric_limits<long>::max(), true, 0};
    for (const RateRange& range : offered) {
        const double rate = candidateIn(range);
        if (!(rate > 0)) {
            continue;
        }
        const double octaves = std::abs(std::log2(rate / kPreferredRadioRate));
        const Cost cost{rate < kNarrowestComfortableRate, std::lround(octaves),
                        std::fmod(rate, kAudioRate) != 0, octaves};
        if (best == 0 || cost < bestCost) {
            best = rate;
            bestCost = cost;
        }
    }
    return best;
}

}  // namespace tarnview
