// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/filter_design.h"

#include <cmath>
#include <numbers>

#include "core/constants.h"

namespace tarnview {

namespace {

// Interpolator: a Kaiser-windowed sinc of 2 x 16 taps, tabulated at 256 fractional positions
// with linear interpolation between them. Its pass band reaches 0.45 of the sample rate,
// well above the 2500 Hz the NBTV signal uses.
constexpr double kInterpolatorCutoff = 0.9;  // of the Nyquist frequency
constexpr double kKaiserBeta = 8.0;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double kaiser(double offset, double halfWidth) {
    const double r = offset / halfWidth;
    if (std::abs(r) >= 1.0) {
        return 0.0;
    }
    return besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
}

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

}  // namespace

// Row p holds the taps for a fractional position p / 256 between input samples; tap i weights
// the input sample at floor(position) - 15 + i. One extra row closes the last interval.
InterpolatorTable buildInterpolatorTable() {
    InterpolatorTable table(kInterpolatorPhases + 1);
    for (int p = 0; p <= kInterpolatorPhases; ++p) {
        const double fraction = static_cast<double>(p) / kInterpolatorPhases;
        double sum = 0.0;
        for (int i = 0; i < kInterpolatorTaps; ++i) {
            const double offset = (i - (kInterpolatorHalf - 1)) - fraction;
            const double tap = kInterpolatorCutoff * sinc(kInterpolatorCutoff * offset) *
                               kaiser(offset, kInterpolatorHalf + 1.0);
            table[p][i] = tap;
            sum += tap;
        }
        // Unit gain at 0 Hz for every position, so a constant stays constant.
        for (double& tap : table[p]) {
            tap /= sum;
        }
    }
    return table;
}

std::vector<double> buildHilbertTaps() {
    std::vector<double> taps(2 * kHilbertHalf + 1, 0.0);
    const double length = static_cast<double>(taps.size() - 1);
    for (int n = -kHilbertHalf; n <= kHilbertHalf; ++n) {
        if (n % 2 == 0) {
            continue;
        }
        const double position = (n + kHilbertHalf) / length;
        const double window =
            0.42 - 0.5 * std::cos(kTwoPi * position) + 0.08 * std::cos(2.0 * kTwoPi * position);
        taps[n + kHilbertHalf] = 2.0 / (std::numbers::pi * n) * window;
    }
    return taps;
}

}  // namespace tarnview
