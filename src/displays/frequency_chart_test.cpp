// SPDX-License-Identifier: GPL-3.0-or-later
#include "displays/frequency_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnview {
namespace {

constexpr Rgb kRed = rgb(255, 0, 0);

bool samePixels(const Canvas& a, const Canvas& b) {
    return std::ranges::equal(a.pixels(), b.pixels());
}

TEST(FrequencyChart, FirstSegmentStartsAtTheTopLeftCorner) {
    FrequencyChart chart;
    chart.draw(0);
    for (int y = 0; y < kFrequencyChartSize; ++y) {
        for (int x = 0; x < kFrequencyChartSize; ++x) {
            // (0, 0) to (1, 35) without its end point: the step to column 1 comes halfway.
            const bool onLine = (x == 0 && y <= 17) || (x == 1 && y >= 18 && y <= 34);
            ASSERT_EQ(chart.canvas().pixel(x, y), onLine ? kRed : kButtonFace) << x << "," << y;
        }
    }
    EXPECT_EQ(chart.chartColumn(), 1);
    EXPECT_EQ(chart.chartLastY(), 35.0F);
}

struct PointCase {
    std::int32_t value;
    int row;
};

TEST(FrequencyChart, ValuesMapToRowsWithHalvesTowardsTheCentreAndClip) {
    const PointCase cases[] = {
        {0, 35}, {6, 37}, {-6, 33}, {1, 35}, {-85, 0}, {82, 69}, {83, 70}, {84, 70}, {-86, -1},
    };
    for (const auto& c : cases) {
        FrequencyChart chart;
        chart.draw(c.value);
        EXPECT_EQ(chart.chartLastY(), static_cast<float>(c.row)) << c.value;
        // The point is drawn as the start of the next segment.
        const Canvas before = chart.canvas();
        chart.draw(c.value);
        const Canvas& canvas = chart.canvas();
        if (c.row >= 0 && c.row < kFrequencyChartSize) {
            EXPECT_EQ(canvas.pixel(1, c.row), kRed) << c.value;
            EXPECT_EQ(canvas.pixel(2, c.row), kButtonFace) << c.value;
        } else {
            EXPECT_TRUE(samePixels(canvas, before)) << c.value;
        }
    }
}

TEST(FrequencyChart, DrawsAtTheEdgeTwiceThenScrollsFromThe69thCall) {
    FrequencyChart frequencyChart;
    const Canvas& chart = frequencyChart.canvas();
    // A zigzag over rows 20..50 so that every column holds something to follow.
    auto valueOf = [](int call) { return static_cast<std::int32_t>(12 * (call % 7) - 36); };
    for (int call = 1; call <= 66; ++call) {
        frequencyChart.draw(valueOf(call));
    }
    for (int call = 67; call <= 72; ++call) {
        const Canvas before = chart;
        const auto lastY = static_cast<int>(frequencyChart.chartLastY());
        frequencyChart.draw(valueOf(call));
        EXPECT_EQ(frequencyChart.chartColumn(), std::min(call, 70));
        const bool scrolls = call >= 69;
        for (int y = 0; y < kFrequencyChartSize; ++y) {
            for (int x = 0; x < kFrequencyChartSize; ++x) {
                // Before any scroll only columns 67 and 68 take the new segment; the scroll
                // then moves columns 1..69 one to the left and leaves column 69 as it was.
                const int from = scrolls && x < 69 ? x + 1 : x;
                if (from != 67 && from != 68) {
                    ASSERT_EQ(chart.pixel(x, y), before.pixel(from, y)) << call << ": " << x;
                }
            }
        }
        EXPECT_EQ(chart.pixel(scrolls ? 66 : 67, lastY), kRed) << call;
    }
}

}  // namespace
}  // namespace tarnview
