// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/demodulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tarnview {
namespace {

// Checks pixelColour against a table of worked values, and Demodulator against synthetic carriers
// whose discriminator output is known in advance. Two builders supply the input: one turns the
// phase by whole quarter turns, the other leaves it constant except at chosen positions, so a test
// can mark single values and see which pixel or colour column reads them. Nearly all carrier
// values are exact in binary, which lets most tests compare with equality, not a tolerance. The
// later tests cover zero input and the limits of the accepted picture start.
constexpr int kPictureStart = 160;

using BasebandBuffer = std::array<ComplexSample, kBasebandBufferLength>;

// Inputs to pixelColour in discriminator units, then the expected channels after rounding, adding
// the offset 128 and limiting to 0..255. The name becomes the test's suffix, so it must be unique
// and hold only letters, digits and underscores.
struct ColourCase {
    const char* name;
    float y;
    float cr;
    float cb;
    float saturation;
    int red;
    int green;
    int blue;
};

class PixelColourTest : public testing::TestWithParam<ColourCase> {};

// Each channel is compared separately, so a failure shows whether red, blue or the green derived
// from them went wrong.
TEST_P(PixelColourTest, MatchesWorkedExample) {
    const ColourCase& c = GetParam();
    const Rgb colour = pixelColour(c.y, c.cr, c.cb, c.saturation);
    EXPECT_EQ(redOf(colour), c.red);
    EXPECT_EQ(greenOf(colour), c.green);
    EXPECT_EQ(blueOf(colour), c.blue);
}

// Stands for what the discriminator gives at a zero sample, where it divides 0 by 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Green shows the order of the rounding. For y = 63.7 red and blue round to 64; taking their
// weighted shares from 63.7 leaves green just under 63.5, so it gives 63 and 191 beside 192. For y
// = -50.5 the half goes to the even -50, giving 78. A value that cannot be converted becomes
// INT32_MIN, hence channel 0, and as red or blue it pushes green up to 255.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PixelColourTest,
    testing::Values(
        ColourCase{"grey", 0.0F, 0.0F, 0.0F, 1.0F, 128, 128, 128},
        ColourCase{"red_gain", 0.0F, 10.0F, 0.0F, 1.0F, 142, 121, 128},
        ColourCase{"no_saturation", 0.0F, 10.0F, 0.0F, 0.0F, 128, 128, 128},
        ColourCase{"green_rounds_up", 0.5F, 0.0F, 0.0F, 1.0F, 128, 129, 128},
        ColourCase{"green_from_rounded_red_blue", 63.7F, 0.0F, 0.0F, 1.0F, 192, 191, 192},
        ColourCase{"half_to_even", -50.5F, 0.0F, 0.0F, 1.0F, 78, 77, 78},
        ColourCase{"mirror_above", 10.0F, 0.0F, 0.0F, 1.0F, 138, 138, 138},
        ColourCase{"mirror_below", -10.0F, 0.0F, 0.0F, 1.0F, 118, 118, 118},
        ColourCase{"black", -128.0F, 0.0F, 0.0F, 1.0F, 0, 0, 0},
        ColourCase{"white_limited", 128.0F, 0.0F, 0.0F, 1.0F, 255, 255, 255},
        ColourCase{"chroma_not_finite", 0.0F, kNaN, kNaN, 1.0F, 0, 255, 0},
        ColourCase{"luminance_not_finite", kNaN, 0.0F, 0.0F, 1.0F, 0, 0, 0},
        // 2^31 - 128, the largest float below 2^31: the offset must not wrap the channel.
        ColourCase{"largest_in_range", 2147483520.0F, 0.0F, 0.0F, 1.0F, 255, 255, 255},
        ColourCase{"luminance_out_of_range", 3.0e9F, 0.0F, 0.0F, 1.0F, 0, 0, 0},
        ColourCase{"red_out_of_range", 0.0F, 2.0e9F, 0.0F, 1.0F, 0, 255, 128}),
    [](const testing::TestParamInfo<ColourCase>& row) { return std::string(row.param.name); });

// Unit phasors turning by quarterTurns * 90 degrees per sample, exact in binary.
BasebandBuffer rotatingCarrier(int quarterTurns) {
    // One full turn in steps of 90 degrees, so the index is the number of quarter turns modulo 4.
    constexpr ComplexSample kQuarter[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
    BasebandBuffer samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The remainder of a negative product is negative or zero in C++, so 4 is added before the
        // second modulo. With quarterTurns -1 and i = 1 this gives -1, then 3, which selects -i.
        samples[i] = kQuarter[(static_cast<int>(i) * quarterTurns % 4 + 4) % 4];
    }
    return samples;
}

// A constant carrier with one phase jump just before each marked D(j): each jump multiplies
// by (1 - i) / 2, so D(j) = 128 * Im(a / b) = 128 exactly there and 0 everywhere else.
BasebandBuffer carrierWithJumps(std::initializer_list<int> marked) {
    BasebandBuffer samples;
    samples.fill({1.0, 0.0});
    for (const int j : marked) {
        // D(j) compares sample kPictureStart + j - 1 with sample kPictureStart + j, so the change
        // must begin at the second of them. It runs to the end of the buffer because a change to
        // one sample alone would also disturb D(j + 1).
        for (std::size_t i = kPictureStart + j; i < samples.size(); ++i) {
            // Copied first, because both new parts need the old re and im.
            const ComplexSample s = samples[i];
            samples[i] = {(s.re + s.im) / 2.0, (s.im - s.re) / 2.0};
        }
    }
    return samples;
}

// A steady advance of 0.1 radian gives the same value at each position: -128 * sin(0.1), about
// -12.78, for polarity +1 and the opposite for -1. The sine and cosine are rounded, hence the
// tolerance.
TEST(DemodulatorTest, PhaseAdvanceGivesNegativeValueScaledBySine) {
    constexpr double kStep = 0.1;
    BasebandBuffer samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = {std::cos(kStep * static_cast<double>(i)),
                      std::sin(kStep * static_cast<double>(i))};
    }
    for (const int polarity : {+1, -1}) {
        Demodulator demodulator;
        demodulator.demodulatePicture(samples, kPictureStart, polarity, 1);
        for (const float d : demodulator.demodBuffer()) {
            ASSERT_NEAR(d, -128.0 * polarity * std::sin(kStep), 1e-4);
        }
    }
}

TEST(DemodulatorTest, NegativePolarityNegatesEveryValueExactly) {
    const BasebandBuffer samples = carrierWithJumps({3, 300, 767, 900});
    Demodulator positive;
    Demodulator negative;
    positive.demodulatePicture(samples, kPictureStart, +1, 1);
    negative.demodulatePicture(samples, kPictureStart, -1, 1);
    for (int j = 0; j < kDemodLength; ++j) {
        ASSERT_EQ(negative.demodBuffer()[j], -positive.demodBuffer()[j]) << j;
    }
    for (int x = 0; x < kBandColumns; ++x) {
        ASSERT_EQ(negative.crBuffer()[x], -positive.crBuffer()[x]) << x;
        ASSERT_EQ(negative.cbBuffer()[x], -positive.cbBuffer()[x]) << x;
    }
}

// The jump lies between samples 159 and 160. D(0) can only show it by reading the sample before
// the start; a window shifted by one would move the 128 to another index or lose it.
TEST(DemodulatorTest, FirstValueUsesTheSampleBeforePictureStart) {
    const BasebandBuffer samples = carrierWithJumps({0});
    Demodulator demodulator;
    demodulator.demodulatePicture(samples, kPictureStart, +1, 1);
    EXPECT_EQ(demodulator.demodBuffer()[0], 128.0F);
    EXPECT_EQ(demodulator.demodBuffer()[1], 0.0F);
}

struct ChromaCase {
    int marked;                    // the one D(j) that is 128
    std::vector<int> redColumns;   // columns whose Cr is 128
    std::vector<int> blueColumns;  // columns whose Cb is 128
};

// Each case marks one value and lists the columns that must show it. Cr column x reads D(767 + x /
// 2), so 894 serves columns 254 and 255. Column 256 reads 895, which is also the Cb value of
// columns 0 and 1. Value 766 belongs to luminance alone, and 1023, the last one, reaches only Cb
// column 256.
TEST(DemodulatorTest, ColourDifferencesReadOneValuePerTwoColumnsFrom767And895) {
    const ChromaCase cases[] = {
        {766, {}, {}},         {767, {0, 1}, {}},    {768, {2, 3}, {}},
        {894, {254, 255}, {}}, {895, {256}, {0, 1}}, {1023, {}, {256}},
    };
    for (const ChromaCase& c : cases) {
        Demodulator demodulator;
        demodulator.demodulatePicture(carrierWithJumps({c.marked}), kPictureStart, +1, 1);
        // All columns are checked, not just the listed ones, so a value that leaks into a wrong
        // column fails too.
        for (int x = 0; x < kBandColumns; ++x) {
            const bool red =
                std::find(c.redColumns.begin(), c.redColumns.end(), x) != c.redColumns.end();
            const bool blue =
                std::find(c.blueColumns.begin(), c.blueColumns.end(), x) != c.blueColumns.end();
            ASSERT_EQ(demodulator.crBuffer()[x], red ? 128.0F : 0.0F) << c.marked << " x " << x;
            ASSERT_EQ(demodulator.cbBuffer()[x], blue ? 128.0F : 0.0F) << c.marked << " x " << x;
        }
    }
}

// This carrier gives D = 128 everywhere, so with colour on both differences would be 128 as well.
// With colourOn 0 only luminance remains, and 128 plus the offset is limited to 255 in each
// channel: white.
TEST(DemodulatorTest, ColourOffRemovesColourDifferences) {
    Demodulator demodulator;
    demodulator.demodulatePicture(rotatingCarrier(-1), kPictureStart, +1, 0);
    for (int x = 0; x < kBandColumns; ++x) {
        ASSERT_EQ(demodulator.crBuffer()[x], 0.0F);
        ASSERT_EQ(demodulator.cbBuffer()[x], 0.0F);
        ASSERT_EQ(demodulator.columnColours(x, 1.0F)[0], kWhite);
    }
}

TEST(DemodulatorTest, ColumnTwoHundredFiftySixPeeksAtTheNextSegment) {
    const Rgb grey = rgb(128, 128, 128);
    Demodulator demodulator;
    // The marks are the first values after each 256-value line. Mark 768 also lies in the Cr
    // range, but there it colours only columns 2 and 3, which this test does not look at.
    demodulator.demodulatePicture(carrierWithJumps({256, 512, 768}), kPictureStart, +1, 1);
    const auto column0 = demodulator.columnColours(0, 1.0F);
    const auto column255 = demodulator.columnColours(255, 1.0F);
    const auto column256 = demodulator.columnColours(256, 1.0F);
    for (int line = 0; line < kLinesPerPacket; ++line) {
        EXPECT_EQ(column255[line], grey) << line;
        EXPECT_EQ(column256[line], kWhite) << line;
    }
    EXPECT_EQ(column0[0], grey);
    EXPECT_EQ(column0[1], kWhite);
    EXPECT_EQ(column0[2], kWhite);
}

// Every sample is zero, so each value is 0 / 0. The NaN reaches luminance and both colour
// differences, and each channel then ends at 0 instead of the grey that D = 0 would give.
TEST(DemodulatorTest, AllZeroInputGivesBlackEverywhere) {
    const BasebandBuffer silence{};
    Demodulator demodulator;
    demodulator.demodulatePicture(silence, kPictureStart, +1, 1);
    EXPECT_TRUE(std::isnan(demodulator.demodBuffer()[0]));
    for (int x = 0; x < kBandColumns; ++x) {
        for (const Rgb colour : demodulator.columnColours(x, 1.0F)) {
            ASSERT_EQ(colour, kBlack) << x;
        }
    }
}

// The discriminator reads one sample before pictureStart and 1023 after it, all inside the
// buffer: the edge positions are taken, the positions just outside refused before any value
// is written, with a message that names the stage and the range.
TEST(DemodulatorTest, PictureStartsWhoseSamplesLeaveTheBufferAreRefused) {
    const BasebandBuffer samples = carrierWithJumps({0});
    Demodulator demodulator;
    demodulator.demodulatePicture(samples, kPictureStart, +1, 1);
    // D(0) is 128 here, a value that would change if a refused call wrote anything.
    const auto before = demodulator.demodBuffer()[0];
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 0 and 2649 are the nearest refused starts. The two extremes show that the range check itself
    // copes with values for which pictureStart - 1 or the window's end would overflow.
    for (const std::int32_t outside : {0, 2649, kMin, kMax}) {
        EXPECT_THROW(demodulator.demodulatePicture(samples, outside, +1, 1), std::out_of_range)
            << outside;
    }
    EXPECT_EQ(demodulator.demodBuffer()[0], before);
    // Called again by hand because EXPECT_THROW discards the exception, and the message must be
    // read from it.
    try {
        demodulator.demodulatePicture(samples, 2649, +1, 1);
        ADD_FAILURE() << "pictureStart 2649 was taken";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(),
                     "demodulatePicture: pictureStart 2649 needs samples 2648..3672 of a buffer "
                     "of 3672; it must lie in 1..2648");
    }
    // At the lowest start the first value reads samples 0 and 1, at the highest the last value
    // reads samples 3670 and 3671; a step with Im(a / b) = 1 marks each with exactly 128.
    const BasebandBuffer edges = [] {
        BasebandBuffer buffer;
        buffer.fill({1.0, 0.0});
        buffer[0] = {1.0, 1.0};
        buffer[kBasebandBufferLength - 1] = {0.5, -0.5};
        return buffer;
    }();
    demodulator.demodulatePicture(edges, 1, +1, 1);
    EXPECT_EQ(demodulator.demodBuffer()[0], 128.0F);
    demodulator.demodulatePicture(edges, 2648, +1, 1);
    EXPECT_EQ(demodulator.demodBuffer()[kDemodLength - 1], 128.0F);
}

}  // namespace
}  // namespace tarnview
