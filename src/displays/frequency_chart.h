// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency strip chart: a red trace of the tracked carrier offset, scrolling left one pixel
// per packet once it has filled the chart.
#pragma once

#include <cstdint>

#include "core/canvas.h"

namespace tarnview {

inline constexpr int kFrequencyChartSize = 70;

class FrequencyChart {
  public:
    FrequencyChart();  // an empty chart of the window's button face

    // value is floor(2 * frequencyTrack) before the packet updates it; the point goes to row
    // value / 2.4 + 35 (1.2 Hz per pixel, positive offsets below the centre) and is joined to
    // the previous point, chartLastY. Points outside rows 0..69 are clipped.
    void draw(std::int32_t value);

    const Canvas& canvas() const { return canvas_; }
    // Column of the newest point until the trace reaches the right edge, then 70.
    std::int32_t chartColumn() const { return chartColumn_; }
    // Row of the newest point, always a whole number; 0 before the first.
    float chartLastY() const { return chartLastY_; }

  private:
    Canvas canvas_;
    std::int32_t chartColumn_ = 0;
    float chartLastY_ = 0.0F;
};

}  // namespace tarnview
