// SPDX-License-Identifier: GPL-3.0-or-later
// Correlation waterfall: one row per drawn packet, the preamble correlation at every alignment
// as grey levels.
#pragma once

#include <cstdint>
#include <span>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"
#include "frontend/preamble.h"

namespace tarnview {

inline constexpr int kWaterfallWidth = 347, kWaterfallHeight = 128;

class Waterfall {
  public:
    Waterfall();  // a white waterfall, the first row to draw is row 1

    // Draws the next row (waterfallRow advances cyclically) from the correlation of buffer at
    // positions 0..1223, smoothed through waterfallLevel; columns 341..346 are never written.
    // buffer is equalisedBuffer, of which the correlations read the first 1224 + 158 samples;
    // the correlator is only working space, shared with the packet search.
    void draw(PreambleCorrelator& correlator,
              std::span<const ComplexSample, kBasebandBufferLength> buffer);

    const Canvas& canvas() const { return canvas_; }
    std::int32_t waterfallRow() const { return waterfallRow_; }  // the row drawn last
    // The smoothed correlation magnitude the next row starts from.
    float waterfallLevel() const { return waterfallLevel_; }

  private:
    Canvas canvas_;
    std::int32_t waterfallRow_ = 0;
    float waterfallLevel_ = 0.0F;
};

}  // namespace tarnview
