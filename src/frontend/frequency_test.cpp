// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/frequency.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

#include "core/constants.h"
#include "frontend/preamble.h"

namespace tarnview {
namespace {

using BasebandBuffer = std::array<ComplexSample, kBasebandBufferLength>;

// A clean preamble at start, each symbol filling two equal baseband samples, the symbol after
// it continuing the period-31 sequence, turning by offsetHz at 4000 baseband samples a second.
BasebandBuffer turningPreamble(int start, double offsetHz) {
    BasebandBuffer buffer{};
    const auto& symbols = preambleSymbols();
    // One symbol beyond the preamble is written because the offset estimate pairs symbol 49 with
    // symbol 80. Symbol 80 repeats symbol 49, so the 162 samples require start to be at most 3510.
    for (int k = 0; k <= kPreambleSymbols; ++k) {
        const double symbol = k < kPreambleSymbols ? symbols[k] : symbols[k - kPreamblePeriod];
        for (int half = 0; half < 2; ++half) {
            const int n = 2 * k + half;
            const double angle = kTwoPi * offsetHz / 4000.0 * n;
            buffer[start + n] = {symbol * std::cos(angle), symbol * std::sin(angle)};
        }
    }
    return buffer;
}

TEST(Frequency, EstimatesOffsetsWithTheirLabelsAndTrack) {
    struct Case {
        double offsetHz;
        double estimate;
        const char* label;
    };
    // At 10 Hz the signal turns 2 pi * 10 * 62 / 4000 = 0.974 rad over the lag, which scales to
    // -0.0078540. At 40 Hz it turns 3.896 rad, read as 3.896 - 2 pi = -2.388, so the estimate and
    // the label change sign.
    const Case cases[] = {
        {10.0, -0.0078540, "Frequency offset = 9.7Hz"},
        {25.0, -0.0196350, "Frequency offset = 24.3Hz"},
        {-10.0, 0.0078540, "Frequency offset = -9.7Hz"},
        {40.0, 0.0192549, "Frequency offset = -23.9Hz"},  // beyond 32.26 Hz the angle wraps
    };
    for (const auto& c : cases) {
        const auto buffer = turningPreamble(200, c.offsetHz);
        const double estimate = estimateFrequencyOffset(buffer, 200);
        EXPECT_NEAR(estimate, c.estimate, 5e-7) << c.offsetHz;
        LabelText label;
        formatFrequencyLabel(estimate, label);
        EXPECT_EQ(label.view(), c.label);
    }
    const double estimate = estimateFrequencyOffset(turningPreamble(0, 10.0), 0);
    // Half of the old track, 0, plus half of the measured -10 Hz gives -5.
    EXPECT_NEAR(updateFrequencyTrack(0.0, estimate), -5.0, 1e-6);
}

TEST(Frequency, ZeroRegionGivesNoEstimateAndAnUndefinedQuality) {
    const BasebandBuffer silence{};
    // The real part of the lag sum is replaced by a small positive number and the imaginary part
    // is 0, so the angle is 0.
    EXPECT_EQ(estimateFrequencyOffset(silence, 0), 0.0);
    LabelText label;
    // Negating 0.0 gives -0.0, which would print with its sign; the label function replaces such
    // small values by plain 0.
    formatFrequencyLabel(0.0, label);
    EXPECT_EQ(label.view(), "Frequency offset = 0.0Hz");
    // Both powers are 0, and 0 / 0 is NaN.
    EXPECT_TRUE(std::isnan(measureSignalQuality(silence, 0)));
}

TEST(Frequency, CleanPreambleHasHighQualityRatio) {
    const auto buffer = turningPreamble(300, 0.0);
    // The middle sum starts 31 samples in, on the second half of symbol 15, so it weighs the
    // sequence 15 symbols out of step. Its correlation is small but must not be 0, or the ratio
    // would be infinite.
    const double ratio = measureSignalQuality(buffer, 300);
    EXPECT_TRUE(std::isfinite(ratio));
    EXPECT_GT(ratio, 1.0);
}

TEST(Frequency, RotationLeavesThePreambleAtConstantPhase) {
    auto buffer = turningPreamble(150, 10.0);
    const double estimate = estimateFrequencyOffset(buffer, 150);
    double phase = 1.0;
    // The estimate is negated and counts per audio sample, while the rotator steps per baseband
    // sample, which is two audio samples; hence the factor -2. For 10 Hz the step is about 0.0157
    // rad.
    correctFrequency(buffer, 150, -2.0 * estimate, phase);
    const auto& symbols = preambleSymbols();
    // The rotator starts at phase 1.0, so a constant turn remains and angles are compared with the
    // first sample's. Multiplying by the symbol removes its sign, which would otherwise add jumps
    // of pi.
    const double reference = std::atan2(buffer[150].im * symbols[0], buffer[150].re * symbols[0]);
    for (int n = 0; n < 2 * kPreambleSymbols; ++n) {
        const double s = symbols[n / 2];
        const double angle = std::atan2(buffer[150 + n].im * s, buffer[150 + n].re * s);
        // The remainder brings the difference into -pi..pi, so two equal directions on either side
        // of the atan2 cut do not count as 2 pi apart.
        EXPECT_NEAR(std::remainder(angle - reference, kTwoPi), 0.0, 2e-3) << n;
    }
}

TEST(Frequency, RotatorPhaseWrapsOnlyAtTheTop) {
    BasebandBuffer buffer;
    buffer.fill({1.0, 0.0});
    double phase = kTwoPi - 0.05;
    // The first step already crosses the top: 2 pi + 0.05 is reduced to 0.05.
    correctFrequency(buffer, 0, 0.1, phase);
    // 1224 steps of 0.1 from just below 2 pi, reduced by 2 pi whenever it reaches it.
    EXPECT_GE(phase, 0.0);
    EXPECT_LT(phase, kTwoPi);
    double down = 0.5;
    correctFrequency(buffer, 0, -0.1, down);
    // All 1224 steps of -0.1 accumulate without a wrap, ending near -121.9; the tolerance covers
    // the rounding of that many additions.
    EXPECT_NEAR(down, 0.5 - 122.4, 1e-9);
    // The first sample is rotated by the phase on entry, e^(-j theta).
    BasebandBuffer one;
    one.fill({1.0, 0.0});
    double theta = 0.3;
    // A zero step keeps the phase at 0.3, and starting at 10 lets sample 9 show that nothing
    // before the window is touched.
    correctFrequency(one, 10, 0.0, theta);
    EXPECT_DOUBLE_EQ(one[10].re, std::cos(0.3));
    EXPECT_DOUBLE_EQ(one[10].im, -std::sin(0.3));
    EXPECT_EQ(one[9].re, 1.0);
}

// Each stage reads or writes a window from its position; a position whose window would leave
// the buffer is refused before anything is read or written, and the edge positions are taken.
TEST(Frequency, PositionsWhoseWindowLeavesTheBufferAreRefused) {
    BasebandBuffer buffer;
    buffer.fill({1.0, 0.5});
    const BasebandBuffer untouched = buffer;
    double phase = 0.25;
    struct Row {
        const char* stage;
        std::function<void(std::int32_t)> call;
        std::int32_t lowest;
        std::int32_t highest;
    };
    // Each highest position makes the window end on index 3671: 3549 + 122, 3511 + 160 and 2448 +
    // 1223. correctFrequency must be the last row, since its accepted calls rotate the buffer that
    // every row compares with the untouched copy.
    const Row rows[] = {
        {"measureSignalQuality", [&](std::int32_t p) { measureSignalQuality(buffer, p); }, 0, 3549},
        {"estimateFrequencyOffset", [&](std::int32_t p) { estimateFrequencyOffset(buffer, p); }, 0,
         3511},
        {"correctFrequency", [&](std::int32_t p) { correctFrequency(buffer, p, 0.0, phase); }, 0,
         2448},
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        for (const std::int32_t outside : {row.lowest - 1, row.highest + 1, kMin, kMax}) {
            EXPECT_THROW(row.call(outside), std::out_of_range) << outside;
        }
        // Checked before the edge calls, because an accepted correction does change the samples.
        EXPECT_EQ(buffer, untouched);
        EXPECT_EQ(phase, 0.25);
        EXPECT_NO_THROW(row.call(row.lowest));
        EXPECT_NO_THROW(row.call(row.highest));
    }
}

}  // namespace
}  // namespace tarnview
