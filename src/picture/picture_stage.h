// Frame assembly: places each drawn packet's three lines in the picture area, enlarges every
// complete frame and hands it to the recording.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"
#include "core/receiver_state.h"
#include "picture/demodulate.h"
#include "picture/recording.h"

namespace tarnview {

inline constexpr int kPictureWidth = 260;
inline constexpr int kPictureHeight = 305;
// The live band: one row per picture line, rows 3..98 of the picture area.
inline constexpr int kBandFirstRow = 3;
inline constexpr int kBandRows = kLinesPerPacket * kPacketsPerFrame;  // 96

class PictureStage {
  public:
    PictureStage();  // picture area cleared to black; every store allocated here

    // Skips the packet while the line countdown runs (showing the countdown), otherwise
    // decodes it into the next three rows of the live band. Returns whether it was drawn.
    bool drawPacketPicture(ReceiverState& state, std::span<const ComplexSample> basebandBuffer,
                           std::span<const ComplexSample> equalisedBuffer);

    const Canvas& picture() const { return picture_; }
    // Line 0..2 of the last drawn packet.
    std::span<const Rgb, kBandColumns> decodedLine(int line) const { return lines_[line]; }
    // The synchronising message last drawn; empty before the first skipped packet.
    std::string_view synchronisingMessage() const;

    Recorder& recorder() { return recorder_; }
    const Recorder& recorder() const { return recorder_; }

  private:
    void drawSynchronisingMessage(std::int32_t linesToSkip);

    Canvas picture_;
    Demodulator demodulator_;
    std::array<std::array<Rgb, kBandColumns>, kLinesPerPacket> lines_{};
    std::array<char, 32> message_{};
    std::size_t messageLength_ = 0;
    Recorder recorder_;
};

}  // namespace tarnview
