// SPDX-License-Identifier: GPL-3.0-or-later
// FM discriminator and colour matrix: one packet's baseband samples to three picture lines.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/constants.h"

namespace tarnview {

// Discriminator values read per packet: three luminance segments of 256 and two chroma
// segments of 128, counted from pictureStart.
inline constexpr int kDemodLength = 1024;
inline constexpr int kRedDifferenceStart = 6 * kPixelsPerLine - 1;   // 767: one before line 3 ends
inline constexpr int kBlueDifferenceStart = 7 * kPixelsPerLine - 1;  // 895

// The pixel of one line from its luminance y and the column's colour differences, all
// discriminator units; channels are limited to 0..255 around an offset of 128.
Rgb pixelColour(float y, float redDifference, float blueDifference, float colourSaturation);

class Demodulator {
  public:
    // Reads source[pictureStart - 1 .. pictureStart + 1023]: pictureStart 1..2648. videoPolarity
    // is +1 or -1; colourOn 1 or 0 scales both colour differences.
    void demodulatePicture(std::span<const ComplexSample, kBasebandBufferLength> source,
                           std::int32_t pictureStart, std::int32_t videoPolarity,
                           std::int32_t colourOn);

    // Pixels of column x (0..256) in lines 1, 2 and 3 of the last demodulated packet.
    std::array<Rgb, kLinesPerPacket> columnColours(int x, float colourSaturation) const;

    std::span<const float, kDemodLength> demodBuffer() const { return demod_; }
    std::span<const float, kBandColumns> crBuffer() const { return cr_; }
    std::span<const float, kBandColumns> cbBuffer() const { return cb_; }

  private:
    std::array<float, kDemodLength> demod_{};
    std::array<float, kBandColumns> cr_{};
    std::array<float, kBandColumns> cb_{};
};

}  // namespace tarnview
