#include "frontend/frequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/constants.h"
#include "frontend/preamble.h"

namespace tarnview {
namespace {

// A clean preamble at start, each symbol filling two equal baseband samples, the symbol after
// it continuing the period-31 sequence, turning by offsetHz at 4000 baseband samples a second.
std::vector<ComplexSample> turningPreamble(int start, double offsetHz) {
    std::vector<ComplexSample> buffer(kBasebandBufferLength);
    const auto& symbols = preambleSymbols();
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
    const Case cases[] = {
        {10.0, -0.0078540, "Frequency offset = 9.7Hz"},
        {25.0, -0.0196350, "Frequency offset = 24.3Hz"},
        {-10.0, 0.0078540, "Frequency offset = -9.7Hz"},
        {40.0, 0.0192549, "Frequency offset = -23.9Hz"},  // beyond 32.26 Hz the angle wraps
    };
    for (const auto& c : cases) {
        const auto buffer = turningPreamble(200, c.offsetHz);
        double correction = 0.0;
        const double estimate = estimateFrequencyOffset(buffer, 200, correction);
        EXPECT_NEAR(estimate, c.estimate, 5e-7) << c.offsetHz;
        EXPECT_EQ(correction, -estimate);
        LabelText label;
        formatFrequencyLabel(estimate, label);
        EXPECT_EQ(label.view(), c.label);
    }
    double correction = 0.0;
    const double estimate = estimateFrequencyOffset(turningPreamble(0, 10.0), 0, correction);
    EXPECT_NEAR(updateFrequencyTrack(0.0, estimate), -5.0, 1e-6);
}

TEST(Frequency, ZeroRegionGivesNoEstimateAndAnUndefinedQuality) {
    const std::vector<ComplexSample> silence(kBasebandBufferLength);
    double correction = 0.0;
    EXPECT_EQ(estimateFrequencyOffset(silence, 0, correction), 0.0);
    EXPECT_EQ(correction, 0.0);
    LabelText label;
    formatFrequencyLabel(0.0, label);
    EXPECT_EQ(label.view(), "Frequency offset = 0.0Hz");
    EXPECT_TRUE(std::isnan(measureSignalQuality(silence, 0)));
}

TEST(Frequency, CleanPreambleHasHighQualityRatio) {
    const auto buffer = turningPreamble(300, 0.0);
    const double ratio = measureSignalQuality(buffer, 300);
    EXPECT_TRUE(std::isfinite(ratio));
    EXPECT_GT(ratio, 1.0);
}

TEST(Frequency, RotationLeavesThePreambleAtConstantPhase) {
    auto buffer = turningPreamble(150, 10.0);
    double correction = 0.0;
    estimateFrequencyOffset(buffer, 150, correction);
    double phase = 1.0;
    correctFrequency(buffer, 150, 2.0 * correction, phase);
    const auto& symbols = preambleSymbols();
    const double reference = std::atan2(buffer[150].im * symbols[0], buffer[150].re * symbols[0]);
    for (int n = 0; n < 2 * kPreambleSymbols; ++n) {
        const double s = symbols[n / 2];
        const double angle = std::atan2(buffer[150 + n].im * s, buffer[150 + n].re * s);
        EXPECT_NEAR(std::remainder(angle - reference, kTwoPi), 0.0, 2e-3) << n;
    }
}

TEST(Frequency, RotatorPhaseWrapsOnlyAtTheTop) {
    std::vector<ComplexSample> buffer(kBasebandBufferLength, ComplexSample{1.0, 0.0});
    double phase = kTwoPi - 0.05;
    correctFrequency(buffer, 0, 0.1, phase);
    // 1224 steps of 0.1 from just below 2 pi, reduced by 2 pi whenever it reaches it.
    EXPECT_GE(phase, 0.0);
    EXPECT_LT(phase, kTwoPi);
    double down = 0.5;
    correctFrequency(buffer, 0, -0.1, down);
    EXPECT_NEAR(down, 0.5 - 122.4, 1e-9);
    // The first sample is rotated by the phase on entry, e^(-j theta).
    std::vector<ComplexSample> one(kBasebandBufferLength, ComplexSample{1.0, 0.0});
    double theta = 0.3;
    correctFrequency(one, 10, 0.0, theta);
    EXPECT_DOUBLE_EQ(one[10].re, std::cos(0.3));
    EXPECT_DOUBLE_EQ(one[10].im, -std::sin(0.3));
    EXPECT_EQ(one[9].re, 1.0);
}

}  // namespace
}  // namespace tarnview
