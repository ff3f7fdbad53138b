// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_stage.h"

#include <algorithm>
#include <cstdio>

namespace tarnview {

// Builds the picture packet by packet in a live band and keeps an enlarged copy below it. A packet
// first runs down the line countdown, which may skip it; otherwise the frame counters advance, the
// demodulator turns the chosen samples into three lines, and these go into the band's next rows.
// The 32nd packet of a frame triggers the enlargement. Moving the frame rotates the band and the
// counters together, so frameRow_ stays 3 * framePacket_ and the next packet continues after the
// moved ones.
PictureStage::PictureStage()
    : picture_(kPictureWidth, kPictureHeight, kBlack),
      bandCopy_(static_cast<std::size_t>(kBandColumns) * kBandRows) {}

// The view points into message_, so the next skipped packet overwrites the text it shows.
std::string_view PictureStage::synchronisingMessage() const {
    return {message_.data(), messageLength_};
}

void PictureStage::drawSynchronisingMessage(std::int32_t linesToSkip) {
    const int length = std::snprintf(message_.data(), message_.size(), "Synchronising line %03d ",
                                     static_cast<int>(linesToSkip));
    // snprintf returns the full length even when it cuts the text, and a negative number on
    // failure. The clamp keeps the length within 0..31, inside the buffer and without the final
    // null.
    messageLength_ =
        static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(message_.size()) - 1));
    picture_.drawText(kMessageX, kMessageY, synchronisingMessage());
}

void PictureStage::moveFrameUp(std::int32_t packets) {
    if (framePacket_ == 0) {
        return;
    }
    // The second modulo brings negative counts into 0..31: -1 becomes 31, and 33 becomes 1.
    const int shift = ((packets % kPacketsPerFrame) + kPacketsPerFrame) % kPacketsPerFrame;
    // The whole band is saved first, because the rotation would otherwise read rows it had already
    // overwritten.
    for (int row = 0; row < kBandRows; ++row) {
        for (int x = 0; x < kBandColumns; ++x) {
            bandCopy_[static_cast<std::size_t>(row * kBandColumns + x)] =
                picture_.pixel(x, kBandFirstRow + row);
        }
    }
    for (int row = 0; row < kBandRows; ++row) {
        // With shift 5, row 0 takes old row 15 and row 81 takes old row 0.
        const int from = (row + kLinesPerPacket * shift) % kBandRows;
        for (int x = 0; x < kBandColumns; ++x) {
            picture_.setPixel(x, kBandFirstRow + row,
                              bandCopy_[static_cast<std::size_t>(from * kBandColumns + x)]);
        }
    }
    // Counted from 0 for the modulo and from 1 again afterwards: packet 3 moved up by 5 becomes
    // 30.
    framePacket_ = (framePacket_ - 1 - shift + kPacketsPerFrame) % kPacketsPerFrame + 1;
    frameRow_ = kLinesPerPacket * framePacket_;
    picture_.stretchSmooth(0, kBandFirstRow, kCopyLastColumn, kBandSourceLastRow, 0, kCopyFirstRow,
                           kCopyLastColumn, kCopyLastRow);
}

bool PictureStage::drawPacketPicture(
    const ReceptionSettings& settings, std::int32_t pictureStart,
    std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
    std::span<const ComplexSample, kBasebandBufferLength> equalisedBuffer) {
    syncCountdown_ -= kLinesPerPacket;
    if (syncCountdown_ > 0) {
        drawSynchronisingMessage(syncCountdown_);
        return false;
    }
    // Brings a value such as -2 back to 0, the value callers see while packets are drawn.
    syncCountdown_ = 0;

    // The counters only move together, so a skipped packet shifts the rest of the frame.
    if (framePacket_ > kPacketsPerFrame - 1) {
        // Wrapping waits for the next drawn packet, so framePacket_ still reads 32 once a frame is
        // complete.
        framePacket_ = 0;
    }
    if (frameRow_ > kLinesPerPacket * (kPacketsPerFrame - 1)) {
        frameRow_ = 0;
    }
    ++framePacket_;
    frameRow_ += kLinesPerPacket;

    const std::span<const ComplexSample, kBasebandBufferLength> source =
        settings.equaliserOn ? equalisedBuffer : basebandBuffer;
    demodulator_.demodulatePicture(source, pictureStart, settings.videoPolarity, settings.colourOn);
    for (int x = 0; x < kBandColumns; ++x) {
        const std::array<Rgb, kLinesPerPacket> colours =
            demodulator_.columnColours(x, settings.colourSaturation);
        for (int line = 0; line < kLinesPerPacket; ++line) {
            lines_[line][x] = colours[line];
            // Packet 1 fills rows 3..5 and packet 32 rows 96..98.
            picture_.setPixel(x, frameRow_ + line, colours[line]);
        }
    }

    if (framePacket_ == kPacketsPerFrame) {
        enlargeFrame(picture_);
    }
    return true;
}

void enlargeFrame(Canvas& picture) {
    picture.stretchSmooth(0, kBandFirstRow, kCopyLastColumn, kBandSourceLastRow, 0, kCopyFirstRow,
                          kCopyLastColumn, kCopyLastRow);
}

}  // namespace tarnview
