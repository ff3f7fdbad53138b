// SPDX-License-Identifier: GPL-3.0-or-later
#include "displays/waterfall.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/constants.h"
#include "core/numeric.h"
#include "frontend/preamble.h"

namespace tarnview {

namespace {

// A smoothed magnitude of 255 / 75000 (about 0.0034) or more is black; a preamble peak of a
// well-equalised packet reaches about 0.008.
constexpr double kGreyPerMagnitude = 75000.0;

}  // namespace

Waterfall::Waterfall() : canvas_(kWaterfallWidth, kWaterfallHeight, kWhite) {}

void Waterfall::draw(PreambleCorrelator& correlator,
                     std::span<const ComplexSample, kBasebandBufferLength> buffer) {
    const auto powers = correlator.correlateAllPositions(buffer.first<PreambleCorrelator::kSpan>());
    ++waterfallRow_;
    if (waterfallRow_ >= kWaterfallHeight) {
        waterfallRow_ = 0;
    }
    // The magnitudes are independent of each other; only the smoothing is a chain.
    std::array<float, kBasebandPerPacket> magnitudes;
    for (std::int32_t p = 0; p < kBasebandPerPacket; ++p) {
        const auto power = static_cast<float>(powers[p]);
        magnitudes[p] = static_cast<float>(std::sqrt(static_cast<double>(power)));
    }
    std::int32_t column = 0;
    for (std::int32_t p = 0; p < kBasebandPerPacket; ++p) {
        // Three or four positions share a column and the last one drawn stays, so only that
        // one is drawn.
        const std::int32_t nextColumn =
            p + 1 < kBasebandPerPacket ? roundHalfEven((p + 1) / kWaterfallColumnDivisor) : -1;
        if (nextColumn != column) {
            // The grey shows the trail of the positions before p, not p itself.
            const int grey = std::clamp(
                roundHalfEven(255.0 - kGreyPerMagnitude * static_cast<double>(waterfallLevel_)), 0,
                255);
            canvas_.setPixel(column, waterfallRow_, rgb(grey, grey, grey));
        }
        column = nextColumn;
        waterfallLevel_ = static_cast<float>(
            (static_cast<double>(waterfallLevel_) + static_cast<double>(magnitudes[p])) / 2.0);
    }
}

}  // namespace tarnview
