// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream_stages.h"

#include "transmit/filter_design.h"

#include <cmath>
#include <numbers>

namespace tarnview {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

ClockStretcher::ClockStretcher() : table_(buildInterpolatorTable()) {}

void ClockStretcher::push(double sample, std::vector<double>& out) {
    history_[static_cast<std::size_t>(received_) & (kHistory - 1)] = sample;
    ++received_;
    // The read at whole_ needs inputs up to whole_ + 16.
    while (whole_ + kHalf < received_) {
        const double scaled = fraction_ * kPhases;
        const auto phase = static_cast<int>(std::floor(scaled));
        const double blend = scaled - phase;
        const auto& lower = table_[phase];
        const auto& upper = table_[phase + 1];
        const std::int64_t first = whole_ - (kHalf - 1);
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double tap = lower[i] + blend * (upper[i] - lower[i]);
            // Inputs before the first one are zero: the history starts cleared and negative
            // indices wrap onto slots not yet written.
            sum += tap * history_[static_cast<std::size_t>(first + i) & (kHistory - 1)];
        }
        out.push_back(sum);
        fraction_ += step_;
        const double carry = std::floor(fraction_);
        whole_ += static_cast<std::int64_t>(carry);
        fraction_ -= carry;
    }
}

FrequencyShifter::FrequencyShifter() {
    const std::vector<double> taps = buildHilbertTaps();
    for (std::size_t j = 0; j < oddTaps_.size(); ++j) {
        oddTaps_[j] = taps[kHilbertHalf + 2 * j + 1];
    }
}

double FrequencyShifter::push(double sample) {
    history_[received_ & (kHistory - 1)] = sample;
    // The output belongs to the input kHalf samples back, the centre of the filter.
    const std::uint64_t centre = received_ + kHistory - kHalf;
    ++received_;
    double quadrature = 0.0;
    // Antisymmetric taps: h(n) x(c - n) + h(-n) x(c + n) = h(n) (x(c - n) - x(c + n)).
    for (std::size_t j = 0; j < oddTaps_.size(); ++j) {
        const std::uint64_t n = 2 * j + 1;
        quadrature += oddTaps_[j] * (history_[(centre - n) & (kHistory - 1)] -
                                     history_[(centre + n) & (kHistory - 1)]);
    }
    const double angle = kTwoPi * phaseCycles_;
    const double inPhase = history_[centre & (kHistory - 1)];
    phaseCycles_ += cyclesPerSample_;
    phaseCycles_ -= std::floor(phaseCycles_);
    return inPhase * std::cos(angle) - quadrature * std::sin(angle);
}

double GaussianNoise::uniformOpen() {
    return (static_cast<double>(generator_() >> 11) + 1.0) * 0x1.0p-53;
}

double GaussianNoise::next() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    const double radius = std::sqrt(-2.0 * std::log(uniformOpen()));
    const double angle = kTwoPi * uniformOpen();
    spare_ = radius * std::sin(angle);
    haveSpare_ = true;
    return radius * std::cos(angle);
}

}  // namespace tarnview
