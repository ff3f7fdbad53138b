// Frame assembly: places each drawn packet's three lines in the picture area and enlarges every
// complete frame.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"
#include "core/receiver_state.h"
#include "picture/demodulate.h"
#include "picture/picture_area.h"

namespace tarnview {

class PictureStage {
  public:
    PictureStage();  // picture area cleared to black; every store allocated here

    // Skips the packet while the line countdown runs (showing the countdown), otherwise
    // decodes it into the next three rows of the live band. Returns whether it was drawn.
    bool drawPacketPicture(ReceiverState& state,
                           std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                           std::span<const ComplexSample, kBasebandBufferLength> equalisedBuffer);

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
    std::array<char, 32> message_{};
    std::size_t messageLength_ = 0;
};

}  // namespace tarnview
