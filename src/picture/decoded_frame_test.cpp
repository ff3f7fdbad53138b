// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/decoded_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/complex.h"

namespace tarnview {
namespace {

// Red carries the row and green the column, so every pixel of a frame differs from every other
// row's.
Canvas numberedFrame() {
    Canvas frame(kFrameWidth, kFrameHeight, kBlack);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            frame.setPixel(x, y, rgb(y, x, 0));
        }
    }
    return frame;
}

TEST(DecodedFrame, SamplesEverySecondColumnAndRowOfTheEnlargedCopy) {
    Canvas area(kPictureWidth, kPictureHeight, kBlack);
    const Rgb kMark = rgb(1, 2, 3);
    area.setPixel(10, 124, kMark);                 // pixel (5, 7)
    area.setPixel(11, 124, kWhite);                // the second sample of pixel 5
    area.setPixel(10, 125, kWhite);                // the copy's in-between row
    area.setPixel(254, 300, kMark);                // pixel (127, 95)
    area.setPixel(0, 110, rgb(9, 9, 9));           // pixel (0, 0)
    area.setPixel(10, 7 + kBandFirstRow, kWhite);  // line 7 in the band is not read
    const Canvas frame = sampleDecodedFrame(area);
    ASSERT_EQ(frame.width(), 128);
    ASSERT_EQ(frame.height(), 96);
    EXPECT_EQ(frame.pixel(5, 7), kMark);
    EXPECT_EQ(frame.pixel(127, 95), kMark);
    EXPECT_EQ(frame.pixel(0, 0), rgb(9, 9, 9));
    int marked = 0;
    for (const Rgb pixel : frame.pixels()) {
        marked += pixel != kBlack ? 1 : 0;
    }
    EXPECT_EQ(marked, 3);
}

TEST(DecodedFrame, IdenticalFramesHaveInfinitePsnrAndNoError) {
    ColourError error;
    error.addFrame(numberedFrame(), numberedFrame());
    EXPECT_EQ(error.values(), 3 * 128 * 96);
    EXPECT_EQ(error.sumOfSquares(), 0);
    EXPECT_EQ(error.psnrDb(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(error.meanAbsolute(), 0.0);
}

TEST(DecodedFrame, FramesOfAnotherSizeAreRefused) {
    ColourError error;
    const Canvas area(kPictureWidth, kPictureHeight, kBlack);
    EXPECT_THROW(error.addFrame(numberedFrame(), area), std::invalid_argument);
    EXPECT_THROW(error.addFrame(area, numberedFrame()), std::invalid_argument);
    EXPECT_EQ(error.values(), 0);
}

TEST(DecodedFrame, NothingComparedHasNoFigures) {
    const ColourError error;
    EXPECT_TRUE(std::isnan(error.psnrDb()));
    EXPECT_TRUE(std::isnan(error.meanAbsolute()));
}

TEST(DecodedFrame, KnownErrorsGiveTheirExactFigures) {
    const Canvas sent = numberedFrame();
    Canvas decoded = sent;
    decoded.setPixel(3, 4, rgb(4 + 10, 3, 0));   // red 10 too high
    decoded.setPixel(100, 90, rgb(90, 100, 5));  // blue 5 too high
    ColourError error;
    error.addFrame(sent, decoded);
    EXPECT_EQ(error.sumOfSquares(), 125);
    EXPECT_EQ(error.sumOfAbsolutes(), 15);
    // 10 log10(255² / (125 / 36864))
    EXPECT_DOUBLE_EQ(error.psnrDb(), 72.82772805266953);
    EXPECT_DOUBLE_EQ(error.meanAbsolute(), 15.0 / 36864.0);

    // A second frame with the same errors: twice the values, the same mean.
    error.addFrame(sent, decoded);
    EXPECT_EQ(error.values(), 2 * 36864);
    EXPECT_DOUBLE_EQ(error.psnrDb(), 72.82772805266953);

    // One pixel with green wrong by the full range: a mean square of 255² / 3.
    ColourError alone;
    alone.add(kWhite, rgb(255, 0, 255));
    EXPECT_DOUBLE_EQ(alone.psnrDb(), 10.0 * std::log10(3.0));
    EXPECT_DOUBLE_EQ(alone.meanAbsolute(), 85.0);
}

TEST(DecodedFrame, ARolledFrameMatchesAtItsRollOnly) {
    const Canvas sent = numberedFrame();
    // The receiver's frame starts two packets late: its row y shows sent row y + 6.
    Canvas decoded(kFrameWidth, kFrameHeight, kBlack);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            decoded.setPixel(x, y, sent.pixel(x, (y + 6) % 96));
        }
    }
    for (const int roll : {2, 34, -30}) {
        ColourError error;
        error.addFrame(sent, decoded, roll);
        EXPECT_EQ(error.sumOfSquares(), 0) << roll;
    }
    ColourError shown;
    shown.addFrame(sent, decoded);
    // Red is off by 6 on 90 rows and by 90 on the 6 that wrapped, over 128 columns.
    EXPECT_EQ(shown.sumOfSquares(), (90 * 36 + 6 * 8100) * 128);
    EXPECT_DOUBLE_EQ(shown.psnrDb(), 25.578078557646045);
    EXPECT_DOUBLE_EQ(shown.meanAbsolute(), 3.75);
}

// Unit phasors along a chirp: lines that change from column to column.
std::array<ComplexSample, kBasebandBufferLength> chirp() {
    std::array<ComplexSample, kBasebandBufferLength> samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 1e-5 * static_cast<double>(i * i);
        samples[i] = {std::cos(phase), std::sin(phase)};
    }
    return samples;
}

TEST(DecodedFrame, ADrawnPacketIsScoredAgainstItsSlotAndRoll) {
    PictureStage stage;
    const auto signal = chirp();
    ASSERT_TRUE(stage.drawPacketPicture(ReceptionSettings{}, 160, signal, signal));

    // The packet's lines as slot 5 at roll 3: sent rows 24..26, from band columns 0, 2, ...
    // Built from the odd columns, the same rows must not match.
    constexpr int kSlot = 5;
    constexpr int kRoll = 3;
    Canvas sent(kFrameWidth, kFrameHeight, kWhite);
    Canvas sentOdd(kFrameWidth, kFrameHeight, kWhite);
    for (int line = 0; line < kLinesPerPacket; ++line) {
        for (int x = 0; x < kFrameWidth; ++x) {
            sent.setPixel(x, 24 + line, stage.decodedLine(line)[2 * x]);
            sentOdd.setPixel(x, 24 + line, stage.decodedLine(line)[2 * x + 1]);
        }
    }
    ASSERT_FALSE(std::ranges::equal(sent.pixels(), sentOdd.pixels()));

    ColourError atItsPlace;
    atItsPlace.addDrawnPacket(sent, stage, kSlot, kRoll);
    EXPECT_EQ(atItsPlace.values(), 3 * 3 * 128);
    EXPECT_EQ(atItsPlace.sumOfSquares(), 0);
    // The same place reached through the wrap: slot 5, roll 35.
    ColourError wrapped;
    wrapped.addDrawnPacket(sent, stage, kSlot, kRoll + kPacketsPerFrame);
    EXPECT_EQ(wrapped.sumOfSquares(), 0);

    for (const auto& [slot, roll] :
         {std::pair{kSlot, kRoll + 1}, std::pair{kSlot + 1, kRoll}, std::pair{kSlot - 1, kRoll}}) {
        ColourError misplaced;
        misplaced.addDrawnPacket(sent, stage, slot, roll);
        EXPECT_GT(misplaced.sumOfSquares(), 0) << slot << " " << roll;
    }
    ColourError oddColumns;
    oddColumns.addDrawnPacket(sentOdd, stage, kSlot, kRoll);
    EXPECT_GT(oddColumns.sumOfSquares(), 0);
}

}  // namespace
}  // namespace tarnview
