// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/decoded_frame.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <stdexcept>

namespace tarnview {

namespace {

// Measures how far decoded colours lie from the sent picture. addFrame and addDrawnPacket pair
// each decoded row with a sent row through sentRow, which applies the roll, and feed the pixels to
// add. That keeps three running sums, from which psnrDb and meanAbsolute can work out their
// figures at any time. sampleDecodedFrame supplies a frame of the size addFrame accepts.
int sentRow(int row, int rollPackets) {
    // The remainder takes the dividend's sign: row 0 at roll -30 gives -90, and adding 96 makes it
    // 6, the same row as at roll 2.
    const int rolled = (row + kLinesPerPacket * rollPackets) % kFrameHeight;
    return rolled < 0 ? rolled + kFrameHeight : rolled;
}

void requireFrameSize(const Canvas& frame) {
    if (frame.width() != kFrameWidth || frame.height() != kFrameHeight) {
        throw std::invalid_argument("a frame to compare must be 128 x 96 pixels");
    }
}

std::span<const Rgb> rowOf(const Canvas& frame, int row) {
    return frame.pixels().subspan(static_cast<std::size_t>(row) * kFrameWidth, kFrameWidth);
}

}  // namespace

Canvas sampleDecodedFrame(const Canvas& pictureArea) {
    Canvas frame(kFrameWidth, kFrameHeight, kBlack);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            frame.setPixel(x, y, pictureArea.pixel(copyColumnOfPixel(x), copyRowOfLine(y)));
        }
    }
    return frame;
}

void ColourError::add(Rgb sent, Rgb decoded) {
    for (const int difference : {redOf(sent) - redOf(decoded), greenOf(sent) - greenOf(decoded),
                                 blueOf(sent) - blueOf(decoded)}) {
        squares_ += difference * difference;
        absolutes_ += std::abs(difference);
    }
    values_ += 3;
}

void ColourError::addFrame(const Canvas& sent, const Canvas& decoded, int rollPackets) {
    // Both sizes are checked before the first add, so a throw leaves the sums as they were.
    requireFrameSize(sent);
    requireFrameSize(decoded);
    for (int y = 0; y < kFrameHeight; ++y) {
        const auto sentPixels = rowOf(sent, sentRow(y, rollPackets));
        const auto decodedPixels = rowOf(decoded, y);
        for (int x = 0; x < kFrameWidth; ++x) {
            add(sentPixels[static_cast<std::size_t>(x)],
                decodedPixels[static_cast<std::size_t>(x)]);
        }
    }
}

void ColourError::addDrawnPacket(const Canvas& sent, const PictureStage& stage, int slot,
                                 int rollPackets) {
    requireFrameSize(sent);
    for (int line = 0; line < kLinesPerPacket; ++line) {
        // Slot 5 at roll 3 starts at row 15 + 9 = 24; at roll 35 it is 15 + 105 = 120, which wraps
        // to 24 again.
        const auto sentPixels = rowOf(sent, sentRow(kLinesPerPacket * slot + line, rollPackets));
        const auto decodedLine = stage.decodedLine(line);
        for (int x = 0; x < kFrameWidth; ++x) {
            add(sentPixels[static_cast<std::size_t>(x)],
                decodedLine[static_cast<std::size_t>(copyColumnOfPixel(x))]);
        }
    }
}

double ColourError::psnrDb() const {
    if (values_ == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A perfect match is answered here, before the mean square of 0 would become a divisor.
    if (squares_ == 0) {
        return std::numeric_limits<double>::infinity();
    }
    // Both sums are converted before dividing: as integers, 125 / 36864 would be 0.
    const double meanSquare = static_cast<double>(squares_) / static_cast<double>(values_);
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

double ColourError::meanAbsolute() const {
    if (values_ == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(absolutes_) / static_cast<double>(values_);
}

}  // namespace tarnview
