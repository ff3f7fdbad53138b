// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/frequency.h"

#include <cmath>
#include <cstdio>

#include "core/sample_window.h"
#include "core/signal_format.h"

namespace tarnview {

namespace {

// Symbol pairs one period apart in the lag sum: early symbols 0..49 with late symbols 31..80,
// the last of them the first symbol after the preamble.
constexpr int kLagProducts = 50;

// Stands in for a real part of the lag sum that is exactly 0, as a zero region gives.
constexpr double kZeroRealStandIn = 1e-10;

// Weight of the power between symbol centres in the quality ratio.
constexpr double kBetweenPowerWeight = 10.0;

// Three period sums, the last starting kFrequencyLag after the first.
constexpr SampleWindow kQualityWindow{"measureSignalQuality", "position", 0,
                                      kFrequencyLag + 2 * (kPreamblePeriod - 1) + 1,
                                      kBasebandBufferLength};
constexpr SampleWindow kLagWindow{"estimateFrequencyOffset", "position", 0,
                                  kFrequencyLag + 2 * (kLagProducts - 1) + 1,
                                  kBasebandBufferLength};
constexpr SampleWindow kCorrectionWindow{"correctFrequency", "position", 0, kBasebandPerPacket,
                                         kBasebandBufferLength};

// Template-weighted sum of 31 samples two apart, starting at first; the caller has checked the
// window.
ComplexSample periodSum(std::span<const ComplexSample, kBasebandBufferLength> buffer,
                        std::int32_t first) {
    const auto& weights = preambleTemplate();
    ComplexSample sum;
    for (int k = 0; k < kPreamblePeriod; ++k) {
        const ComplexSample& sample = buffer[first + 2 * k];
        sum.re += weights[k].re * sample.re;
        sum.im += weights[k].re * sample.im;
    }
    return sum;
}

double power(ComplexSample z) {
    return z.re * z.re + z.im * z.im;
}

}  // namespace

double measureSignalQuality(std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                            std::int32_t position) {
    checkSampleWindow(kQualityWindow, position);
    const ComplexSample firstPeriod = periodSum(basebandBuffer, position);
    // Odd offsets fall between symbol centres, where a clean signal has little correlation.
    const ComplexSample between = periodSum(basebandBuffer, position + kPreamblePeriod);
    const ComplexSample secondPeriod = periodSum(basebandBuffer, position + kFrequencyLag);
    return (power(firstPeriod) + power(secondPeriod)) / (kBetweenPowerWeight * power(between));
}

double estimateFrequencyOffset(std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                               std::int32_t position) {
    checkSampleWindow(kLagWindow, position);
    ComplexSample lagProduct;
    for (int m = 0; m < kLagProducts; ++m) {
        const ComplexSample& early = basebandBuffer[position + 2 * m];
        const ComplexSample& late = basebandBuffer[position + kFrequencyLag + 2 * m];
        lagProduct.re += complexMulConjRe(early, late);
        lagProduct.im += complexMulConjIm(early, late);
    }
    if (lagProduct.re == 0.0) {
        lagProduct.re = kZeroRealStandIn;
    }
    return kFrequencyScale * std::atan2(lagProduct.im, lagProduct.re);
}

void correctFrequency(std::span<ComplexSample, kBasebandBufferLength> basebandBuffer,
                      std::int32_t position, double step, double& correctionPhase) {
    checkSampleWindow(kCorrectionWindow, position);
    const std::span<ComplexSample, kBasebandPerPacket> samples =
        basebandBuffer.subspan(static_cast<std::size_t>(position)).first<kBasebandPerPacket>();
    for (int i = 0; i < kBasebandPerPacket; ++i) {
        const ComplexSample rotation{std::cos(correctionPhase), -std::sin(correctionPhase)};
        const ComplexSample sample = samples[i];
        samples[i] = {complexMulRe(rotation, sample), complexMulIm(rotation, sample)};
        correctionPhase += step;
        // Only the upper bound wraps: with a negative step the phase keeps decreasing.
        if (correctionPhase >= kTwoPi) {
            correctionPhase -= kTwoPi;
        }
    }
}

void formatFrequencyLabel(double estimate, LabelText& label) {
    double shown = -estimate / kOffsetLabelDivisor;
    // A value that rounds to zero reads "0.0", never "-0.0".
    if (std::fabs(shown) < 0.05) {
        shown = 0.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Frequency offset = %.1fHz", shown);
    label.assign(text);
}

double updateFrequencyTrack(double frequencyTrack, double estimate) {
    return 0.5 * frequencyTrack + (0.5 * estimate * kSampleRate) / kTwoPi;
}

}  // namespace tarnview
