// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnview {
namespace {

class ResamplerTest : public ::testing::Test {
  protected:
    std::vector<double> feed(std::span<const std::int16_t> block) {
        std::vector<double> out;
        resampleBlock(resampler, state, block, [&](double sample) { out.push_back(sample); });
        return out;
    }
    // Feeds a long ramp in blocks of the given size and returns every output.
    std::vector<double> feedRamp(int total, int blockSize, int start = 0) {
        std::vector<double> all;
        for (int first = start; first < start + total; first += blockSize) {
            std::vector<std::int16_t> block;
            for (int i = first; i < first + blockSize; ++i) {
                block.push_back(static_cast<std::int16_t>(i));
            }
            const auto out = feed(block);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }

    ResamplerState resampler;
    ReceptionSettings state;
};

TEST_F(ResamplerTest, ZeroCorrectionDelaysByOneSample) {
    std::vector<std::int16_t> first(1024);
    std::vector<std::int16_t> second(1024);
    for (int i = 0; i < 1024; ++i) {
        first[i] = static_cast<std::int16_t>(i);
        second[i] = static_cast<std::int16_t>(-i);
    }
    const auto a = feed(first);
    const auto b = feed(second);
    ASSERT_EQ(a.size(), 1024U);
    ASSERT_EQ(b.size(), 1024U);
    EXPECT_EQ(a[0], 0.0);
    for (int k = 1; k < 1024; ++k) {
        EXPECT_EQ(a[k], (k - 1) / kSampleScale);
    }
    EXPECT_EQ(b[0], 1023 / kSampleScale);
    EXPECT_EQ(b[5], -4 / kSampleScale);
}

TEST_F(ResamplerTest, ScalesTheFullSixteenBitRange) {
    const std::int16_t block[] = {-32768, 32767, 0};
    const auto out = feed(block);
    EXPECT_EQ(out[1], -1.000030518509476);
    EXPECT_EQ(out[2], 1.0);
}

TEST_F(ResamplerTest, EmptyBlockProducesNothing) {
    EXPECT_TRUE(feed({}).empty());
    state.clockCorrection = 0.005L;
    EXPECT_TRUE(feed({}).empty());
}

TEST_F(ResamplerTest, OutputCountsFollowTheCorrection) {
    struct Case {
        long double correction;
        double expectedPerBlock;
    };
    const Case cases[] = {
        {0.005L, 1024 / 1.005}, {-0.005L, 1024 / 0.995}, {0.0025L, 1024 / 1.0025}};
    for (const auto& c : cases) {
        resampler = {};
        state.clockCorrection = c.correction;
        const int blocks = 200;
        const auto out = feedRamp(blocks * 1024, 1024);
        EXPECT_NEAR(static_cast<double>(out.size()) / blocks, c.expectedPerBlock, 0.05);
    }
}

// With the correction c > 0 every output stands 1 + c input samples after the previous one, also
// across drops and block boundaries: the stream is the input read at another rate. A repeat
// (c < 0) outputs the previous input sample as it stands, off by at most |c| of a sample.
TEST_F(ResamplerTest, OutputsAreEvenlySpacedAcrossDropsAndBlockEnds) {
    const int blockSizes[] = {1024, 201, 7};
    const long double corrections[] = {0.005L, 0.0013L, -0.005L, -0.0007L};
    for (const int blockSize : blockSizes) {
        for (const long double c : corrections) {
            resampler = {};
            state.clockCorrection = c;
            // Start the ramp away from 0 so the start-up zeros do not look like a step.
            const auto out = feedRamp(60000, blockSize, -30000);
            const double step = static_cast<double>(1.0L + c) / kSampleScale;
            const double tolerance = c > 0 ? 1e-9 : static_cast<double>(-c) / kSampleScale + 1e-9;
            for (std::size_t k = 3; k < out.size(); ++k) {
                ASSERT_NEAR(out[k] - out[k - 1], step, tolerance)
                    << "block " << blockSize << " c " << static_cast<double>(c) << " k " << k;
            }
        }
    }
}

TEST_F(ResamplerTest, FirstDropAndRepeatComeWhereThePhaseCrossesItsBounds) {
    state.clockCorrection = 0.005L;
    const auto out = feedRamp(400, 400, 1);
    // Phase reaches 1.0 after 200 steps; the drop happens in the first step that finds it
    // above 1.0, so 400 inputs give one output fewer than without correction.
    EXPECT_EQ(out.size(), 399U);

    resampler = {};
    state.clockCorrection = -0.005L;
    std::vector<std::int16_t> block = {100, 200, 300};
    const auto repeated = feed(block);
    // Step 1 finds phase 0 and reads; step 2 finds -0.005 and repeats 100.
    ASSERT_EQ(repeated.size(), 4U);
    EXPECT_EQ(repeated[0], 0.0);
    EXPECT_EQ(repeated[1], 100 / kSampleScale);
}

TEST_F(ResamplerTest, DropOnTheLastSampleContinuesFromTheDroppedSample) {
    state.clockCorrection = 0.005L;
    resampler.phase = 0.999;
    resampler.previousSample = 1 / kSampleScale;
    const std::int16_t first[] = {2};
    // Step reads 2 at phase 0.999, then the phase passes 1.0.
    ASSERT_EQ(feed(first).size(), 1U);
    const std::int16_t dropEnds[] = {3};
    EXPECT_TRUE(feed(dropEnds).empty());  // 3 is dropped and ends the block
    const std::int16_t next[] = {4, 5};
    const auto out = feed(next);
    ASSERT_EQ(out.size(), 2U);
    const double phase = 0.999 + 0.005 - 1.0;
    EXPECT_NEAR(out[0], (3 + phase) / kSampleScale, 1e-12);
}

TEST_F(ResamplerTest, RepeatOnTheFirstSampleUsesThePreviousBlocksLast) {
    state.clockCorrection = -0.005L;
    resampler.phase = 0.003;
    const std::int16_t first[] = {20};
    feed(first);  // leaves the phase at -0.002
    const std::int16_t second[] = {30};
    const auto out = feed(second);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 20 / kSampleScale);
}

TEST_F(ResamplerTest, CorrectionChangedBetweenBlocksActsFromTheNextStepWithoutReset) {
    const std::int16_t block[] = {1, 2, 3, 4};
    feed(block);
    EXPECT_EQ(resampler.phase, 0.0);
    state.clockCorrection = 0.005L;
    feed(block);
    EXPECT_NEAR(resampler.phase, 0.02, 1e-15);
    state.clockCorrection = -0.0025L;
    feed(block);
    EXPECT_NEAR(resampler.phase, 0.01, 1e-15);
}

// Whatever runs inside a block (hands-free, between packets) may change the correction: the
// phase moves by it from that output on, as with blocks of one sample and the correction set
// before each, from zero and from any other value.
TEST_F(ResamplerTest, CorrectionChangedInsideABlockActsFromTheNextStep) {
    std::vector<std::int16_t> ramp(600);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::int16_t>(7 * i);
    }
    const auto correctionAfter = [](std::size_t outputs) {
        return outputs < 100 ? 0.0L : outputs < 300 ? 0.004L : outputs < 400 ? 0.0L : -0.003L;
    };

    std::vector<double> inside;
    resampleBlock(resampler, state, std::span<const std::int16_t>(ramp), [&](double sample) {
        inside.push_back(sample);
        state.clockCorrection = correctionAfter(inside.size());
    });

    ResamplerState oneByOne;
    ReceptionSettings settings;
    std::vector<double> between;
    for (const std::int16_t sample : ramp) {
        // The step that hands on output n + 1 moves the phase by the correction set after n.
        settings.clockCorrection = correctionAfter(between.size() + 1);
        resampleBlock(oneByOne, settings, std::span<const std::int16_t>(&sample, 1),
                      [&](double output) { between.push_back(output); });
    }
    EXPECT_EQ(inside, between);
}

}  // namespace
}  // namespace tarnview
