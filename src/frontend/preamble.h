// SPDX-License-Identifier: GPL-3.0-or-later
// The 80-symbol preamble, its correlation template, the correlator and the packet search.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/complex.h"
#include "core/constants.h"
#include "core/signal_format.h"

namespace tarnview {

// Baseband samples the preamble covers from its first symbol's first sample to its last
// symbol's first sample: the window of one correlation.
inline constexpr int kPreambleWindow = 2 * (kPreambleSymbols - 1) + 1;  // 159

// Squared magnitude of the template correlated with buffer[p], buffer[p+2], ..., buffer[p+158]:
// position 0..3513. The plain form of the correlation; PreambleCorrelator gives the same bits
// for every position.
double correlatePreamble(std::span<const ComplexSample, kBasebandBufferLength> buffer,
                         std::int32_t position);

// Correlation powers at all positions 0..1223 at once. The work runs across positions, each
// position's sum keeping the plain form's order of terms, so every power is bit-identical.
class PreambleCorrelator {
  public:
    // The samples the correlations at positions 0..1223 read together.
    static constexpr int kSpan = kBasebandPerPacket + kPreambleWindow - 1;  // 1382

    std::span<const double, kBasebandPerPacket> correlateAllPositions(
        std::span<const ComplexSample, kSpan> buffer);
    // The powers of the last correlateAllPositions.
    std::span<const double, kBasebandPerPacket> powers() const { return powers_; }

  private:
    alignas(64) std::array<double, kSpan> re_{};
    alignas(64) std::array<double, kSpan> im_{};
    alignas(64) std::array<double, kBasebandPerPacket> powers_{};
};

// Position 0..1223 of the largest single-precision correlation power; the earliest wins ties
// and a buffer without any positive power gives 0.
std::int32_t findPreamble(PreambleCorrelator& correlator,
                          std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer);

}  // namespace tarnview
