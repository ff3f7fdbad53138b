// Correlation waterfall: one row per drawn packet, the preamble correlation at every alignment
// as grey levels.
#pragma once

#include <span>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"
#include "core/receiver_state.h"
#include "frontend/preamble.h"

namespace tarnview {

inline constexpr int kWaterfallWidth = 347, kWaterfallHeight = 128;

// Draws the next row (state.waterfallRow advances cyclically) from the correlation of buffer at
// positions 0..1223, smoothed through state.waterfallLevel; columns 341..346 are never written.
// buffer is equalisedBuffer, of which the correlations read the first 1224 + 158 samples.
void drawCorrelatorWaterfall(Canvas& waterfall, ReceiverState& state,
                             PreambleCorrelator& correlator,
                             std::span<const ComplexSample, kBasebandBufferLength> buffer);

}  // namespace tarnview
