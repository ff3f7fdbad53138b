// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/radio_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tarnview {
namespace {

// Checks the radio conditions by measuring the impaired audio rather than comparing samples with a
// reference. Pure tones go in; carrier and clock changes are read back as a frequency from zero
// crossings, noise and tone as the power of the difference from the input, and fading as the peak
// level at chosen moments. Only the joining of two signals is compared sample by sample.
constexpr double kRate = 8000.0;

// The amplitude must fit 16 bits, since nothing is clipped here. A fraction of a sample in the
// duration is dropped.
std::vector<std::int16_t> sine(double hz, double seconds, double amplitude = 10000.0) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = static_cast<std::int16_t>(std::lround(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate)));
    }
    return out;
}

// Frequency from the rising zero crossings between two times, to about 2 Hz over half a second.
double frequencyBetween(const std::vector<std::int16_t>& signal, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = static_cast<std::size_t>(to * kRate);
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t n = first + 1; n < last; ++n) {
        if (signal[n - 1] < 0 && signal[n] >= 0) {
            // Places the crossing between two samples by a straight line: from -3 to 1 it lies 3/4
            // of the way. Whole-sample positions would blur the frequency.
            const double at = static_cast<double>(n - 1) +
                              -signal[n - 1] / static_cast<double>(signal[n] - signal[n - 1]);
            // The first crossing only opens the measurement, so the count is of whole cycles
            // between the first and the last. The window must hold at least two rising crossings
            // for the division to mean anything.
            if (firstCrossing < 0.0) {
                firstCrossing = at;
            } else {
                ++crossings;
            }
            lastCrossing = at;
        }
    }
    return crossings * kRate / (lastCrossing - firstCrossing);
}

TEST(RadioConditions, TheCarrierDriftsAndStepsAsAsked) {
    const std::vector<std::int16_t> tone = sine(1000.0, 4.0);
    const std::vector<std::int16_t> moved =
        moveCarrier(tone, {.driftHzPerSecond = 10.0, .stepHz = 30.0, .stepAtSecond = 2.5});
    ASSERT_EQ(moved.size(), tone.size());
    // The offset at the middle of each half second: 10 Hz/s, then 30 Hz more after 2.5 s.
    EXPECT_NEAR(frequencyBetween(moved, 0.75, 1.25), 1010.0, 1.0);
    EXPECT_NEAR(frequencyBetween(moved, 1.75, 2.25), 1020.0, 1.0);
    EXPECT_NEAR(frequencyBetween(moved, 2.75, 3.25), 1060.0, 1.0);
}

TEST(RadioConditions, TheClockRatioChangesAsAsked) {
    const std::vector<std::int16_t> tone = sine(500.0, 6.0);
    // A steady ratio stretches every frequency by it; a changing one by the ratio of the moment.
    const std::vector<std::int16_t> steady = driftClock(tone, 1.01, 0.0);
    // The length shows the stretch independently of the frequency: 48000 samples should become
    // about 48480.
    EXPECT_NEAR(static_cast<double>(steady.size()), 1.01 * static_cast<double>(tone.size()), 2.0);
    EXPECT_NEAR(frequencyBetween(steady, 2.0, 4.0), 500.0 / 1.01, 0.2);
    const std::vector<std::int16_t> drifting = driftClock(tone, 1.0, 0.6);  // 0.01 per second
    // The ratio follows output time, so at 3 s, the middle of the window, it is 1 + 0.6 * 3 / 60 =
    // 1.03 and the tone reads about 485.4 Hz.
    EXPECT_NEAR(frequencyBetween(drifting, 2.75, 3.25), 500.0 / 1.03, 0.5);
}

TEST(RadioConditions, NoiseToneAndFadeAreSetAgainstTheSignal) {
    const std::vector<std::int16_t> carrier = sine(1500.0, 10.0);
    // The mean square of a sine of amplitude 10000, the level the noise and the tone are set
    // against.
    const double power = 10000.0 * 10000.0 / 2.0;
    const auto powerOfDifference = [&](const std::vector<std::int16_t>& impaired) {
        double sum = 0.0;
        for (std::size_t n = 0; n < carrier.size(); ++n) {
            const double d = impaired[n] - carrier[n];
            sum += d * d;
        }
        return sum / static_cast<double>(carrier.size());
    };
    EXPECT_NEAR(10.0 * std::log10(power / powerOfDifference(
                                              applyRadioConditions(carrier, {.snrDb = 12.0}))),
                12.0, 0.1);
    // No noise is asked for, so the difference from the carrier is the tone alone, apart from
    // rounding.
    const std::vector<std::int16_t> withTone =
        applyRadioConditions(carrier, {.toneHz = 1000.0, .toneBelowSignalDb = 10.0});
    EXPECT_NEAR(10.0 * std::log10(power / powerOfDifference(withTone)), 10.0, 0.1);

    // Over one fade (5 s at 0.2 Hz) the peaks fall from full to 15 dB below and back.
    const std::vector<std::int16_t> faded =
        applyRadioConditions(carrier, {.fadeDepthDb = 15.0, .fadeRateHz = 0.2});
    // Covers 80 samples, or 10 ms: 15 cycles of the 1500 Hz carrier, yet too short for the fade to
    // move noticeably. The moment must lie at least 40 samples from either end, which is why the
    // first reading is at 0.01 s and not at 0.
    const auto peakAround = [&](double second) {
        int peak = 0;
        const auto middle = static_cast<std::size_t>(second * kRate);
        for (std::size_t n = middle - 40; n < middle + 40; ++n) {
            peak = std::max(peak, std::abs(static_cast<int>(faded[n])));
        }
        return peak;
    };
    // Peaks are amplitudes, hence 20 and not 10 before the logarithm. The trough lies at 2.5 s,
    // half of the 5 s period.
    EXPECT_NEAR(20.0 * std::log10(peakAround(0.01) / static_cast<double>(peakAround(2.5))), 15.0,
                0.1);
    EXPECT_NEAR(peakAround(5.0), 10000, 2);

    // One value below the permitted range and one above it; 4500 Hz exceeds half the sample rate.
    EXPECT_THROW(applyRadioConditions(carrier, {.fadeDepthDb = -1.0}), std::invalid_argument);
    EXPECT_THROW(applyRadioConditions(carrier, {.toneHz = 4500.0}), std::invalid_argument);
}

TEST(RadioConditions, AGapOfSilenceSeparatesTwoTransmissions) {
    const std::vector<std::int16_t> first(10, 7);
    const std::vector<std::int16_t> second(5, -3);
    const std::vector<std::int16_t> joined = joinWithGap(first, 4, second);
    const std::vector<std::int16_t> expected = {7, 7, 7, 7, 7,  7,  7,  7,  7, 7,
                                                0, 0, 0, 0, -3, -3, -3, -3, -3};
    // Comparing whole vectors also fixes the length, 10 + 4 + 5 = 19 samples.
    EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace tarnview
