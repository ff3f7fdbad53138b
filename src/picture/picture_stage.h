// SPDX-License-Identifier: GPL-3.0-or-later
// Frame assembly: places each drawn packet's three lines in the picture area and enlarges every
// complete frame.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"
#include "core/reception_settings.h"
#include "picture/demodulate.h"
#include "picture/picture_area.h"

namespace tarnview {

// The enlarged copy of the band's frame that every completed frame gets; also for a frame the
// input stopped in, on a copy of the picture.
void enlargeFrame(Canvas& picture);

class PictureStage {
  public:
    PictureStage();  // picture area cleared to black; every store allocated here

    // Skips the packet while the line countdown runs (showing the countdown), otherwise
    // decodes it, from pictureStart in equalisedBuffer or basebandBuffer as the settings say,
    // into the next three rows of the live band. Returns whether it was drawn.
    bool drawPacketPicture(const ReceptionSettings& settings, std::int32_t pictureStart,
                           std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                           std::span<const ComplexSample, kBasebandBufferLength> equalisedBuffer);

    // What a click on the picture, or hands-free, asks for: skip this many picture lines before
    // drawing again, which moves the frame vertically. 3 or less skips nothing.
    void skipLines(std::int32_t lines) { syncCountdown_ = lines; }

    // What hands-free does once it knows where the sender's frame begins: every line drawn so
    // far moves `packets` packets up the band (cyclically), the enlarged copy is redrawn from
    // it, and the next packet is drawn in its new place, so the frame shown is straight at once
    // and no packet is skipped. Nothing happens before the first packet is drawn.
    void moveFrameUp(std::int32_t packets);

    // Picture lines still to skip; 0 while packets are drawn.
    std::int32_t syncCountdown() const { return syncCountdown_; }
    // The last drawn packet's place in the frame, 1..32; 0 before the first.
    std::int32_t framePacket() const { return framePacket_; }
    // Picture row of that packet's first line, 3 * framePacket.
    std::int32_t frameRow() const { return frameRow_; }

    const Canvas& picture() const { return picture_; }
    // Line 0..2 of the last drawn packet.
    std::span<const Rgb, kBandColumns> decodedLine(int line) const { return lines_[line]; }
    // The synchronising message last drawn; empty before the first skipped packet.
    std::string_view synchronisingMessage() const;

  private:
    void drawSynchronisingMessage(std::int32_t linesToSkip);

    Canvas picture_;
    Demodulator demodulator_;
    std::array<std::array<Rgb, kBandColumns>, kLinesPerPacket> lines_{};
    std::vector<Rgb> bandCopy_;  // the band while it moves, kBandColumns x kBandRows
    std::array<char, 32> message_{};
    std::size_t messageLength_ = 0;
    std::int32_t syncCountdown_ = 0;
    std::int32_t framePacket_ = 0;
    std::int32_t frameRow_ = 0;
};

}  // namespace tarnview
