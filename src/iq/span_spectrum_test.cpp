// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/span_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarnview {
namespace {

constexpr std::size_t kBins = 1024;
constexpr double kRate = 240000;

// A tone `hz` from the centre, with a little noise floor so that every bin has a value.
std::vector<std::complex<float>> tone(double hz, std::size_t count, double amplitude = 0.5) {
    std::vector<std::complex<float>> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(n) / kRate;
        samples[n] = std::complex<float>(std::polar(amplitude, phase));
    }
    return samples;
}

std::size_t peakBin(const std::vector<float>& row) {
    return static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

TEST(SpanSpectrum, AToneLandsInTheBinOfItsFrequency) {
    // Above and below the centre (a mirrored order would swap them), at it, and near both edges.
    const double binHz = kRate / kBins;
    for (const int offsetBins : {100, -100, 0, 511, -512, 3}) {
        SpanSpectrum spectrum(kBins);
        spectrum.add(tone(offsetBins * binHz, 4 * kBins));
        std::vector<float> row;
        ASSERT_TRUE(spectrum.takeRow(row));
        ASSERT_EQ(row.size(), kBins);
        const std::size_t peak = peakBin(row);
        EXPECT_EQ(static_cast<int>(peak), static_cast<int>(kBins / 2) + offsetBins) << offsetBins;
        EXPECT_DOUBLE_EQ(binOffsetHz(peak, kBins, kRate), offsetBins * binHz);
        // Well clear of the tone, the Hann window leaves it far below the peak.
        const std::size_t far = (peak + kBins / 2) % kBins;
        EXPECT_LT(row[far], row[peak] - 60) << offsetBins;
    }
}

TEST(SpanSpectrum, EachRowHoldsOnlyWhatCameSinceTheLast) {
    SpanSpectrum spectrum(kBins);
    std::vector<float> row = {1.0F};
    // Less than one transform: no row, and the caller's left alone.
    spectrum.add(tone(1000, kBins - 1));
    EXPECT_FALSE(spectrum.takeRow(row));
    EXPECT_EQ(row, std::vector<float>{1.0F});
    spectrum.add(tone(1000, 1));
    ASSERT_TRUE(spectrum.takeRow(row));
    EXPECT_FALSE(spectrum.takeRow(row));

    // A tone that moved: the next row shows it where it went, not smeared with the old place.
    const double binHz = kRate / kBins;
    spectrum.add(tone(-200 * binHz, 4 * kBins));
    ASSERT_TRUE(spectrum.takeRow(row));
    EXPECT_EQ(peakBin(row), kBins / 2 - 200);
    spectrum.add(tone(300 * binHz, 4 * kBins));
    ASSERT_TRUE(spectrum.takeRow(row));
    EXPECT_EQ(peakBin(row), kBins / 2 + 300);
    EXPECT_LT(row[kBins / 2 - 200], row[kBins / 2 + 300] - 60);

    // A reset drops a part-filled transform too.
    spectrum.add(tone(0, kBins / 2));
    spectrum.reset();
    spectrum.add(tone(0, kBins / 2));
    EXPECT_FALSE(spectrum.takeRow(row));
}

TEST(SpanSpectrum, TooFewBinsAreRefused) {
    EXPECT_THROW(SpanSpectrum(1), std::invalid_argument);
}

}  // namespace
}  // namespace tarnview
