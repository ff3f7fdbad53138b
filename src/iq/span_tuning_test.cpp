// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/span_tuning.h"

#include <gtest/gtest.h>

namespace tarnview {
namespace {

// Checks the tuning functions against tables of worked values, one row per case. The expected
// results are whole numbers of hertz, which a double holds exactly, so they are compared with
// plain equality.
TEST(SpanTuning, TheChannelLiesOnTheSidebandsSideOfTheDial) {
    const struct {
        Sideband sideband;
        double low;
        double high;
    } cases[] = {
        {Sideband::kUpper, 14230300, 14232700},
        {Sideband::kLower, 14227300, 14229700},
        {Sideband::kAm, 14227300, 14232700},
    };
    for (const auto& each : cases) {
        const FrequencyRange range = channelRange(14230000, each.sideband);
        EXPECT_EQ(range.lowHz, each.low);
        EXPECT_EQ(range.highHz, each.high);
    }
}

// A step equal to the pixel's width is accepted: 10 stays 10 and 2000 stays 2000, while 10.1 and
// 2000.1 move on to the next step. At 0.5 the loop never runs and the finest step comes back.
TEST(SpanTuning, AStepIsNoFinerThanAPixel) {
    const struct {
        double hzPerPixel;
        double step;
    } cases[] = {
        {0.5, 10},      {10, 10}, {10.1, 20}, {46.875, 50},  // 48 kHz over 1024
        {234.375, 500},                                      // 240 kHz
        {2000, 2000},                                        // 2.048 MHz
        {2000.1, 5000},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(dialStep(each.hzPerPixel), each.step) << each.hzPerPixel;
    }
}

// Rounding is applied to the dial, after the carrier's 1500 Hz shift. 7038420 on the lower
// sideband gives 7039920, which is 140798.4 steps of 50, so the dial is 7039900.
TEST(SpanTuning, AClickedCarrierLandsAt1500HzInTheAudio) {
    const struct {
        double carrier;
        Sideband sideband;
        double step;
        double dial;
    } cases[] = {
        // Exact: USB's carrier 1500 Hz above the dial, LSB's below, AM's at the dial.
        {14231500, Sideband::kUpper, 10, 14230000},
        {7038500, Sideband::kLower, 10, 7040000},
        {3700000, Sideband::kAm, 10, 3700000},
        // Between steps: the nearest step, on either side.
        {14231504, Sideband::kUpper, 10, 14230000},
        {14231506, Sideband::kUpper, 10, 14230010},
        {7038520, Sideband::kLower, 50, 7040000},
        {7038480, Sideband::kLower, 50, 7040000},
        {7038420, Sideband::kLower, 50, 7039900},
        // Coarse spans: 240 kHz and 2.048 MHz drawn over 1024 pixels.
        {14231730, Sideband::kUpper, 500, 14230000},
        {14232800, Sideband::kUpper, 2000, 14232000},
        {3701200, Sideband::kAm, 2000, 3702000},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(dialForCarrier(each.carrier, each.sideband, each.step), each.dial)
            << each.carrier;
    }
}

}  // namespace
}  // namespace tarnview
