// SPDX-License-Identifier: GPL-3.0-or-later
#include "displays/frequency_chart.h"

#include "core/constants.h"
#include "core/numeric.h"

namespace tarnview {

namespace {

constexpr Rgb kTraceColour = rgb(255, 0, 0);
constexpr double kCentreRow = 35.0;
// Once the trace has reached it, every new segment runs from this column to the next and the
// chart scrolls under it, so the newest segment always ends at the right-hand edge.
constexpr std::int32_t kNewestColumn = 67;
constexpr std::int32_t kLastStep = kFrequencyChartSize;

}  // namespace

FrequencyChart::FrequencyChart() : canvas_(kFrequencyChartSize, kFrequencyChartSize, kButtonFace) {}

void FrequencyChart::draw(std::int32_t value) {
    const std::int32_t y = roundHalfEven(value / kChartRowDivisor + kCentreRow);
    ++chartColumn_;
    if (chartColumn_ > kLastStep) {
        chartColumn_ = kLastStep;
    }
    // chartLastY always holds a whole row number.
    const std::int32_t lastY = roundHalfEven(static_cast<double>(chartLastY_));
    if (chartColumn_ < kNewestColumn) {
        canvas_.drawLine(chartColumn_ - 1, lastY, chartColumn_, y, kTraceColour);
    } else {
        canvas_.drawLine(kNewestColumn, lastY, kNewestColumn + 1, y, kTraceColour);
    }
    chartLastY_ = static_cast<float>(y);
    // The third segment drawn at the edge is the first to need room: columns 1..69 move left
    // and column 69 keeps its old pixels.
    if (chartColumn_ > kNewestColumn + 1) {
        canvas_.copyBlock(1, 0, kFrequencyChartSize - 1, kFrequencyChartSize, 0, 0);
    }
}

}  // namespace tarnview
