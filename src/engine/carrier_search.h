// SPDX-License-Identifier: GPL-3.0-or-later
// Finds a carrier far outside the frequency estimator's ±32 Hz: the preamble is correlated in
// short segments whose products with their neighbours turn by the offset, unambiguous to ±250 Hz.
#pragma once

#include <array>
#include <complex>
#include <span>

#include "core/constants.h"

namespace tarnview {

// Segments of 4 preamble symbols: the offset turns a product of neighbouring segments by
// 8 baseband samples' worth, so 4000 / 16 = 250 Hz is the edge of the unambiguous range.
inline constexpr int kSearchSegmentSymbols = 4;
inline constexpr double kSearchRangeHz =
    kSampleRate / 2.0 / (2.0 * 2.0 * kSearchSegmentSymbols);  // 250

struct CarrierFinding {
    double offsetHz = 0.0;    // received carrier minus the tuned one
    double peakToMean = 0.0;  // how far the best preamble stands out of everything else
};

class CarrierSearch {
  public:
    // The newest packet of audio; the search looks at the last two, so that one whole preamble
    // lies inside wherever the packets begin.
    void takePacket(std::span<const double, kSamplesPerPacket> samples);

    // Mixes the last two packets down with the tuned carrier and measures the offset at the
    // strongest preamble. Allocates nothing.
    CarrierFinding search(double carrierPhaseStep);

  private:
    static constexpr int kAudioLength = 2 * kSamplesPerPacket;
    static constexpr int kBasebandLength = (kAudioLength - kFilterTaps) / 2 + 1;
    static constexpr int kPositions = kBasebandLength - 2 * kPreambleSymbols;

    void mixAndFilter(double carrierPhaseStep);

    std::array<double, kAudioLength> audio_{};
    std::array<std::complex<double>, kAudioLength> mixed_{};
    std::array<std::complex<double>, kBasebandLength> baseband_{};
};

}  // namespace tarnview
