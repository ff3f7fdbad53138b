#include "picture/picture_stage.h"

#include <algorithm>
#include <cstdio>

namespace tarnview {

PictureStage::PictureStage() : picture_(kPictureWidth, kPictureHeight, kBlack) {}

std::string_view PictureStage::synchronisingMessage() const {
    return {message_.data(), messageLength_};
}

void PictureStage::drawSynchronisingMessage(std::int32_t linesToSkip) {
    const int length = std::snprintf(message_.data(), message_.size(), "Synchronising line %03d ",
                                     static_cast<int>(linesToSkip));
    messageLength_ =
        static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(message_.size()) - 1));
    picture_.drawText(kMessageX, kMessageY, synchronisingMessage());
}

bool PictureStage::drawPacketPicture(
    ReceiverState& state, std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
    std::span<const ComplexSample, kBasebandBufferLength> equalisedBuffer) {
    state.syncCountdown -= kLinesPerPacket;
    if (state.syncCountdown > 0) {
        drawSynchronisingMessage(state.syncCountdown);
        return false;
    }
    state.syncCountdown = 0;

    // The counters only move together, so a skipped packet shifts the rest of the frame.
    if (state.framePacket > kPacketsPerFrame - 1) {
        state.framePacket = 0;
    }
    if (state.frameRow > kLinesPerPacket * (kPacketsPerFrame - 1)) {
        state.frameRow = 0;
    }
    ++state.framePacket;
    state.frameRow += kLinesPerPacket;

    const std::span<const ComplexSample, kBasebandBufferLength> source =
        state.equaliserOn ? equalisedBuffer : basebandBuffer;
    demodulator_.demodulatePicture(source, state.pictureStart, state.videoPolarity, state.colourOn);
    for (int x = 0; x < kBandColumns; ++x) {
        const std::array<Rgb, kLinesPerPacket> colours =
            demodulator_.columnColours(x, state.colourSaturation);
        for (int line = 0; line < kLinesPerPacket; ++line) {
            lines_[line][x] = colours[line];
            picture_.setPixel(x, state.frameRow + line, colours[line]);
        }
    }

    if (state.framePacket == kPacketsPerFrame) {
        picture_.stretchSmooth(0, kBandFirstRow, kCopyLastColumn, kBandSourceLastRow, 0,
                               kCopyFirstRow, kCopyLastColumn, kCopyLastRow);
    }
    return true;
}

}  // namespace tarnview
