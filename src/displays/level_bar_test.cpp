// SPDX-License-Identifier: GPL-3.0-or-later
#include "displays/level_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnview {
namespace {

// Drives the level bar through single updates, extreme levels, ratios without a usable logarithm
// and long runs, checking the smoothed level and the pixels drawn from it. Expected levels follow
// from (9 * old + target) / 10, and the first green row is 128 minus the level, rounded and
// clipped to the bar.
constexpr Rgb kGreen = rgb(0, 128, 0);

// The bar must be white above firstGreenRow and green from it to the bottom, in every column.
void expectBarFrom(const Canvas& bar, int firstGreenRow) {
    for (int y = 0; y < kLevelBarHeight; ++y) {
        for (int x = 0; x < kLevelBarWidth; ++x) {
            // A first green row of 128 demands an all-white bar, 0 an all-green one. The assertion
            // leaves only this helper, so the calling test goes on.
            ASSERT_EQ(bar.pixel(x, y), y >= firstGreenRow ? kGreen : kWhite)
                << x << "," << y << " bar from " << firstGreenRow;
        }
    }
}

TEST(LevelBar, StartsEmptyThenRisesAndShrinksByATenthOfTheDistance) {
    LevelBar bar;
    expectBarFrom(bar.canvas(), 128);

    // The target is 50 * log10(10) = 50 pixels, a tenth of which lifts the empty bar to 5.
    bar.draw(10.0F);
    EXPECT_EQ(bar.levelSmoothed(), 5.0F);
    expectBarFrom(bar.canvas(), 123);

    bar.draw(1.0F);
    EXPECT_EQ(bar.levelSmoothed(), 4.5F);
    expectBarFrom(bar.canvas(), 124);  // 123.5 rounds to the even 124
}

struct ExtremeCase {
    float startLevel;
    int startGreenRow;  // the bar as drawn at the start level
    float ratio;
    float level;
    int firstGreenRow;
};

TEST(LevelBar, LevelsAtAndBeyondTheEdgesClipToTheBar) {
    // In the third row the target is -50, so the level becomes (9 - 50) / 10 = -4.1 and the
    // constructor's green pixel must be cleared.
    const ExtremeCase cases[] = {
        {200.0F, 0, 1.0e4F, 200.0F, 0},   // top row -72: full height
        {0.0F, 128, 0.1F, -5.0F, 128},    // bar below the bottom edge: nothing green
        {1.0F, 127, 0.1F, -4.1F, 128},    // the green row goes again
        {127.0F, 1, 1000.0F, 129.3F, 0},  // top row -1
        {1.0F, 127, 1.0F, 0.9F, 127},     // 127.1 rounds to 127
    };
    for (const auto& c : cases) {
        LevelBar bar(c.startLevel);
        expectBarFrom(bar.canvas(), c.startGreenRow);
        bar.draw(c.ratio);
        EXPECT_FLOAT_EQ(bar.levelSmoothed(), c.level) << c.ratio;
        expectBarFrom(bar.canvas(), c.firstGreenRow);
    }
}

struct NoSignalCase {
    const char* name;
    float ratio;
    float levelAfter;  // from a level of 20
};

TEST(LevelBar, RatiosWithoutALogarithmKeepTheLevelFiniteAndTheBarRecovers) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const NoSignalCase cases[] = {
        {"0 / 0", std::numeric_limits<float>::quiet_NaN(), 18.0F},
        {"zero", 0.0F, 18.0F},
        {"negative zero", -0.0F, 18.0F},
        {"negative", -3.0F, 18.0F},
        {"minus infinity", -kInf, 18.0F},
        {"infinity counts as a full bar", kInf, 30.8F},
    };
    for (const auto& c : cases) {
        LevelBar bar(20.0F);
        bar.draw(c.ratio);
        EXPECT_FLOAT_EQ(bar.levelSmoothed(), c.levelAfter) << c.name;
        // lround takes halves away from zero, unlike the bar, but 18 and 30.8 are no ties: the
        // rows are 110 and 97.
        expectBarFrom(bar.canvas(), 128 - static_cast<int>(std::lround(c.levelAfter)));

        const float before = bar.levelSmoothed();
        // The target of 150 lies above both possible levels, 18 and 30.8, so the bar must rise,
        // yet it stays well short of the top row.
        bar.draw(1.0e3F);
        EXPECT_TRUE(std::isfinite(bar.levelSmoothed())) << c.name;
        EXPECT_GT(bar.levelSmoothed(), before) << c.name;
        EXPECT_EQ(bar.canvas().pixel(0, kLevelBarHeight - 1), kGreen) << c.name;
        EXPECT_EQ(bar.canvas().pixel(0, 0), kWhite) << c.name;
    }
}

TEST(LevelBar, LongSilenceEmptiesTheBarAndASignalRefillsIt) {
    LevelBar bar(100.0F);
    // Each NaN keeps nine tenths of the level, so after 1000 packets it is far below half a pixel.
    for (int packet = 0; packet < 1000; ++packet) {
        bar.draw(std::numeric_limits<float>::quiet_NaN());
    }
    expectBarFrom(bar.canvas(), 128);
    bar.draw(10.0F);
    expectBarFrom(bar.canvas(), 123);

    // The distance to 128 shrinks by a tenth per packet until float rounding may stop it a few
    // steps short, which the tolerant comparison accepts.
    for (int packet = 0; packet < 200; ++packet) {
        bar.draw(std::numeric_limits<float>::infinity());
    }
    EXPECT_FLOAT_EQ(bar.levelSmoothed(), 128.0F);
    expectBarFrom(bar.canvas(), 0);
}

}  // namespace
}  // namespace tarnview
