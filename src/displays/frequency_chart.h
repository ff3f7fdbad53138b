// Frequency strip chart: a red trace of the tracked carrier offset, scrolling left one pixel
// per packet once it has filled the chart.
#pragma once

#include <cstdint>

#include "core/canvas.h"
#include "core/receiver_state.h"

namespace tarnview {

inline constexpr int kFrequencyChartSize = 70;

// value is floor(2 * frequencyTrack) before the packet updates it; the point goes to row
// value / 2.4 + 35 (1.2 Hz per pixel, positive offsets below the centre) and is joined to the
// previous point, state.chartLastY. Points outside rows 0..69 are clipped.
void drawFrequencyChart(Canvas& chart, ReceiverState& state, std::int32_t value);

}  // namespace tarnview
