#include "displays/waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "core/constants.h"
#include "core/numeric.h"
#include "frontend/preamble.h"

namespace tarnview {
namespace {

// A colour no drawing produces, to tell written pixels from untouched ones.
constexpr Rgb kUntouched = rgb(10, 20, 30);

int greyAt(const Canvas& canvas, int x, int y) {
    const Rgb colour = canvas.pixel(x, y);
    EXPECT_EQ(colour, rgb(redOf(colour), redOf(colour), redOf(colour))) << x << "," << y;
    return redOf(colour);
}

class WaterfallTest : public ::testing::Test {
  protected:
    Canvas canvas{kWaterfallWidth, kWaterfallHeight, kUntouched};
    ReceiverState state;
    PreambleCorrelator correlator;
    std::array<ComplexSample, kBasebandBufferLength> buffer{};
};

TEST_F(WaterfallTest, SilenceDrawsWhiteRowsFromRowOneAndWrapsToRowZero) {
    for (int call = 1; call <= kWaterfallHeight; ++call) {
        drawCorrelatorWaterfall(canvas, state, correlator, buffer);
        EXPECT_EQ(state.waterfallRow, call % kWaterfallHeight);
        for (int row = 0; row < kWaterfallHeight; ++row) {
            const bool drawn = (row >= 1 && row <= call) || call == kWaterfallHeight;
            ASSERT_EQ(canvas.pixel(0, row), drawn ? kWhite : kUntouched) << call << " " << row;
        }
    }
    for (int x = 0; x < kWaterfallWidth; ++x) {
        EXPECT_EQ(canvas.pixel(x, 0), x <= 340 ? kWhite : kUntouched) << x;
    }
}

TEST_F(WaterfallTest, TrailHalvesPerPositionAndEachColumnKeepsItsLastPosition) {
    // 1 / 128, a level just after a strong peak, fading over silence. Columns take positions
    // 0-1, 2-5, 6-8 and 9-12: position 9 lies halfway and goes to column 3.
    state.waterfallLevel = 0.0078125F;
    drawCorrelatorWaterfall(canvas, state, correlator, buffer);
    const int expected[] = {0, 237, 253, 255, 255};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(greyAt(canvas, x, 1), expected[x]) << x;
    }
    EXPECT_EQ(state.waterfallLevel, 0.0F);
}

TEST_F(WaterfallTest, PreamblePeakIsBlackAndFadesToWhiteAfterIt) {
    // Preamble at position 601, scaled for a correlation magnitude of about 0.008. Position 602,
    // the last of column 167, is the first to show it.
    constexpr int kPeak = 601;
    for (int k = 0; k < kPreambleSymbols; ++k) {
        buffer[kPeak + 2 * k] = {0.01 * preambleSymbols()[k], 0.0};
    }
    drawCorrelatorWaterfall(canvas, state, correlator, buffer);
    EXPECT_EQ(greyAt(canvas, 167, 1), 0);
    // Positions up to 442 see none of the preamble, positions from 760 on see none either.
    for (int x = 0; x <= 122; ++x) {
        EXPECT_EQ(greyAt(canvas, x, 1), 255) << x;
    }
    for (int x = 212; x <= 215; ++x) {
        EXPECT_LE(greyAt(canvas, x - 1, 1), greyAt(canvas, x, 1)) << x;
    }
    for (int x = 215; x <= 340; ++x) {
        EXPECT_EQ(greyAt(canvas, x, 1), 255) << x;
    }
}

TEST_F(WaterfallTest, LastPositionGoesToColumn340AndTheRestStaysUntouched) {
    // Only position 1222 correlates with a sample at 1222 + 158; the pixel of 1222 (column 339)
    // precedes it, that of 1223 (column 340) shows it.
    buffer[1222 + 158] = {1.0, 0.0};
    drawCorrelatorWaterfall(canvas, state, correlator, buffer);
    EXPECT_EQ(greyAt(canvas, 339, 1), 255);
    EXPECT_EQ(greyAt(canvas, 340, 1), 0);
    for (int x = 341; x < kWaterfallWidth; ++x) {
        EXPECT_EQ(canvas.pixel(x, 1), kUntouched) << x;
    }
}

// The plain form: every position computed and drawn in turn.
void plainWaterfall(Canvas& canvas, ReceiverState& state,
                    std::span<const ComplexSample, kBasebandBufferLength> buffer) {
    state.waterfallRow = state.waterfallRow + 1 > 127 ? 0 : state.waterfallRow + 1;
    for (int p = 0; p < kBasebandPerPacket; ++p) {
        const auto c = static_cast<float>(correlatePreamble(buffer, p));
        const auto m = static_cast<float>(std::sqrt(static_cast<double>(c)));
        const int v = std::clamp(
            roundHalfEven(255.0 - 75000.0 * static_cast<double>(state.waterfallLevel)), 0, 255);
        canvas.setPixel(roundHalfEven(p / kWaterfallColumnDivisor), state.waterfallRow,
                        rgb(v, v, v));
        state.waterfallLevel = static_cast<float>(
            (static_cast<double>(state.waterfallLevel) + static_cast<double>(m)) / 2.0);
    }
}

TEST_F(WaterfallTest, RowsMatchThePlainFormOnRandomCorrelations) {
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 0.02);
    Canvas plainCanvas{kWaterfallWidth, kWaterfallHeight, kUntouched};
    ReceiverState plainState;
    for (int row = 0; row < 6; ++row) {
        for (auto& z : buffer) {
            z = {noise(random), noise(random)};
        }
        drawCorrelatorWaterfall(canvas, state, correlator, buffer);
        plainWaterfall(plainCanvas, plainState, buffer);
        ASSERT_EQ(state.waterfallLevel, plainState.waterfallLevel);
        ASSERT_TRUE(std::equal(canvas.pixels().begin(), canvas.pixels().end(),
                               plainCanvas.pixels().begin()));
    }
}

}  // namespace
}  // namespace tarnview
