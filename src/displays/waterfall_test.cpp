// SPDX-License-Identifier: GPL-3.0-or-later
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

int greyAt(const Canvas& canvas, int x, int y) {
    const Rgb colour = canvas.pixel(x, y);
    EXPECT_EQ(colour, rgb(redOf(colour), redOf(colour), redOf(colour))) << x << "," << y;
    return redOf(colour);
}

// The preamble from position 601 on, scaled for a correlation magnitude of about 0.008.
// Position 602, the last of column 167, is the first to show it.
constexpr int kPeak = 601;
constexpr int kPeakColumn = 167;

class WaterfallTest : public ::testing::Test {
  protected:
    void putPreamble() {
        for (int k = 0; k < kPreambleSymbols; ++k) {
            buffer[kPeak + 2 * k] = {0.01 * preambleSymbols()[k], 0.0};
        }
    }

    Waterfall waterfall;
    const Canvas& canvas = waterfall.canvas();
    PreambleCorrelator correlator;
    std::array<ComplexSample, kBasebandBufferLength> buffer{};
};

TEST_F(WaterfallTest, RowsAdvanceFromRowOneAndWrapToRowZero) {
    putPreamble();
    for (int call = 1; call <= kWaterfallHeight; ++call) {
        waterfall.draw(correlator, buffer);
        EXPECT_EQ(waterfall.waterfallRow(), call % kWaterfallHeight);
        for (int row = 0; row < kWaterfallHeight; ++row) {
            const bool drawn = (row >= 1 && row <= call) || call == kWaterfallHeight;
            ASSERT_EQ(canvas.pixel(kPeakColumn, row), drawn ? kBlack : kWhite)
                << call << " " << row;
        }
    }
    // Silence draws the next row white over the peak the first row showed.
    buffer = {};
    waterfall.draw(correlator, buffer);
    EXPECT_EQ(waterfall.waterfallRow(), 1);
    for (int x = 0; x < kWaterfallWidth; ++x) {
        EXPECT_EQ(canvas.pixel(x, 1), kWhite) << x;
    }
    EXPECT_EQ(canvas.pixel(kPeakColumn, 2), kBlack);
}

TEST_F(WaterfallTest, TrailHalvesPerPositionAcrossRowsAndEachColumnKeepsItsLastPosition) {
    // Only position 1222 correlates with a sample at 1222 + 158: a magnitude of 1 / 32 there
    // leaves 1 / 128 after position 1223, the level a strong peak leaves, for the next row.
    const double weight = std::fabs(preambleTemplate()[kPreambleSymbols - 1].re);
    buffer[1222 + 158] = {1.0 / (32.0 * weight), 0.0};
    waterfall.draw(correlator, buffer);
    ASSERT_EQ(waterfall.waterfallLevel(), 0.0078125F);

    // Over silence, columns take positions 0-1, 2-5, 6-8 and 9-12: position 9 lies halfway
    // and goes to column 3.
    buffer = {};
    waterfall.draw(correlator, buffer);
    const int expected[] = {0, 237, 253, 255, 255};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(greyAt(canvas, x, 2), expected[x]) << x;
    }
    EXPECT_EQ(waterfall.waterfallLevel(), 0.0F);
}

TEST_F(WaterfallTest, PreamblePeakIsBlackAndFadesToWhiteAfterIt) {
    putPreamble();
    waterfall.draw(correlator, buffer);
    EXPECT_EQ(greyAt(canvas, kPeakColumn, 1), 0);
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

TEST_F(WaterfallTest, LastPositionGoesToColumn340AndTheRestStaysWhite) {
    // Only position 1222 correlates with a sample at 1222 + 158; the pixel of 1222 (column 339)
    // precedes it, that of 1223 (column 340) shows it. Anything written further right would
    // show the trail left after 1223, grey 68 or darker.
    buffer[1222 + 158] = {1.0, 0.0};
    waterfall.draw(correlator, buffer);
    EXPECT_EQ(greyAt(canvas, 339, 1), 255);
    EXPECT_EQ(greyAt(canvas, 340, 1), 0);
    EXPECT_GE(waterfall.waterfallLevel(), 0.0025F);
    for (int x = 341; x < kWaterfallWidth; ++x) {
        EXPECT_EQ(canvas.pixel(x, 1), kWhite) << x;
    }
}

// The plain form: every position computed and drawn in turn.
struct PlainWaterfall {
    Canvas canvas{kWaterfallWidth, kWaterfallHeight, kWhite};
    int row = 0;
    float level = 0.0F;
};

void plainWaterfall(PlainWaterfall& plain,
                    std::span<const ComplexSample, kBasebandBufferLength> buffer) {
    plain.row = plain.row + 1 > 127 ? 0 : plain.row + 1;
    for (int p = 0; p < kBasebandPerPacket; ++p) {
        const auto c = static_cast<float>(correlatePreamble(buffer, p));
        const auto m = static_cast<float>(std::sqrt(static_cast<double>(c)));
        const int v =
            std::clamp(roundHalfEven(255.0 - 75000.0 * static_cast<double>(plain.level)), 0, 255);
        plain.canvas.setPixel(roundHalfEven(p / kWaterfallColumnDivisor), plain.row, rgb(v, v, v));
        plain.level =
            static_cast<float>((static_cast<double>(plain.level) + static_cast<double>(m)) / 2.0);
    }
}

TEST_F(WaterfallTest, RowsMatchThePlainFormOnRandomCorrelations) {
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 0.02);
    PlainWaterfall plain;
    for (int row = 0; row < 6; ++row) {
        for (auto& z : buffer) {
            z = {noise(random), noise(random)};
        }
        waterfall.draw(correlator, buffer);
        plainWaterfall(plain, buffer);
        ASSERT_EQ(waterfall.waterfallRow(), plain.row);
        ASSERT_EQ(waterfall.waterfallLevel(), plain.level);
        ASSERT_TRUE(std::equal(canvas.pixels().begin(), canvas.pixels().end(),
                               plain.canvas.pixels().begin()));
    }
}

}  // namespace
}  // namespace tarnview
