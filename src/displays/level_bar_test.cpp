#include "displays/level_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnview {
namespace {

constexpr Rgb kGreen = rgb(0, 128, 0);

// The bar must be white above firstGreenRow and green from it to the bottom, in every column.
void expectBarFrom(const Canvas& bar, int firstGreenRow) {
    for (int y = 0; y < kLevelBarHeight; ++y) {
        for (int x = 0; x < kLevelBarWidth; ++x) {
            ASSERT_EQ(bar.pixel(x, y), y >= firstGreenRow ? kGreen : kWhite)
                << x << "," << y << " bar from " << firstGreenRow;
        }
    }
}

class LevelBarTest : public ::testing::Test {
  protected:
    Canvas bar{kLevelBarWidth, kLevelBarHeight, kWhite};
    ReceiverState state;
};

TEST_F(LevelBarTest, RisesAndShrinksByATenthOfTheDistance) {
    drawLevelBar(bar, state, 10.0F);
    EXPECT_EQ(state.levelSmoothed, 5.0F);
    expectBarFrom(bar, 123);

    drawLevelBar(bar, state, 1.0F);
    EXPECT_EQ(state.levelSmoothed, 4.5F);
    expectBarFrom(bar, 124);  // 123.5 rounds to the even 124
}

struct ExtremeCase {
    float startLevel;
    float ratio;
    float level;
    int firstGreenRow;
};

TEST_F(LevelBarTest, LevelsAtAndBeyondTheEdgesClipToTheBar) {
    const ExtremeCase cases[] = {
        {200.0F, 1.0e4F, 200.0F, 0},   // top row -72: full height
        {0.0F, 0.1F, -5.0F, 128},      // bar below the bottom edge: nothing green
        {127.0F, 1000.0F, 129.3F, 0},  // top row -1
        {1.0F, 1.0F, 0.9F, 127},       // 127.1 rounds to 127
    };
    for (const auto& c : cases) {
        state.levelSmoothed = c.startLevel;
        bar.fillRect(0, 0, kLevelBarWidth - 1, kLevelBarHeight - 1, kGreen);
        drawLevelBar(bar, state, c.ratio);
        EXPECT_FLOAT_EQ(state.levelSmoothed, c.level) << c.ratio;
        expectBarFrom(bar, c.firstGreenRow);
    }
}

struct NoSignalCase {
    const char* name;
    float ratio;
    float levelAfter;  // from a level of 20
};

TEST_F(LevelBarTest, RatiosWithoutALogarithmKeepTheLevelFiniteAndTheBarRecovers) {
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
        state.levelSmoothed = 20.0F;
        drawLevelBar(bar, state, c.ratio);
        EXPECT_FLOAT_EQ(state.levelSmoothed, c.levelAfter) << c.name;
        expectBarFrom(bar, 128 - static_cast<int>(std::lround(c.levelAfter)));

        const float before = state.levelSmoothed;
        drawLevelBar(bar, state, 1.0e3F);
        EXPECT_TRUE(std::isfinite(state.levelSmoothed)) << c.name;
        EXPECT_GT(state.levelSmoothed, before) << c.name;
        EXPECT_EQ(bar.pixel(0, kLevelBarHeight - 1), kGreen) << c.name;
        EXPECT_EQ(bar.pixel(0, 0), kWhite) << c.name;
    }
}

TEST_F(LevelBarTest, LongSilenceEmptiesTheBarAndASignalRefillsIt) {
    state.levelSmoothed = 100.0F;
    for (int packet = 0; packet < 1000; ++packet) {
        drawLevelBar(bar, state, std::numeric_limits<float>::quiet_NaN());
    }
    expectBarFrom(bar, 128);
    drawLevelBar(bar, state, 10.0F);
    expectBarFrom(bar, 123);

    for (int packet = 0; packet < 200; ++packet) {
        drawLevelBar(bar, state, std::numeric_limits<float>::infinity());
    }
    EXPECT_FLOAT_EQ(state.levelSmoothed, 128.0F);
    expectBarFrom(bar, 0);
}

}  // namespace
}  // namespace tarnview
