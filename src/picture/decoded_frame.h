// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded frame read back from the picture area, and how far it lies from the picture that
// was sent: the one measure of picture quality that tests and benchmarks share.
#pragma once

#include <cstdint>

#include "core/canvas.h"
#include "core/constants.h"
#include "picture/picture_area.h"
#include "picture/picture_stage.h"

namespace tarnview {

inline constexpr int kFrameWidth = kPixelsPerLine;  // 128
inline constexpr int kFrameHeight = kBandRows;      // 96

// The frame the enlarged copy shows, kFrameWidth x kFrameHeight: pixel (x, y) is picture-area
// pixel (copyColumnOfPixel(x), copyRowOfLine(y)), which is picture line y as the band drew it.
// The copy is redrawn only when a frame completes, so sample it then.
Canvas sampleDecodedFrame(const Canvas& pictureArea);

// Channel-by-channel differences between the colours sent and the colours decoded, summed over
// everything added.
class ColourError {
  public:
    void add(Rgb sent, Rgb decoded);
    // A decoded frame against the sent picture, both kFrameWidth x kFrameHeight, with the frame
    // rolled by whole packets: decoded row y meets sent row (y + 3 rollPackets) mod 96. A lost
    // or repeated packet rolls the receiver's frame this way while the decoding stays sound.
    // Throws std::invalid_argument for a frame of another size.
    void addFrame(const Canvas& sent, const Canvas& decoded, int rollPackets = 0);
    // The three lines the stage drew last, which sit in frame slot `slot` (rows 3 slot ..
    // 3 slot + 2), against the sent picture rolled the same way.
    void addDrawnPacket(const Canvas& sent, const PictureStage& stage, int slot,
                        int rollPackets = 0);

    std::int64_t sumOfSquares() const { return squares_; }
    std::int64_t sumOfAbsolutes() const { return absolutes_; }
    std::int64_t values() const { return values_; }  // three a pixel
    // 10 log10(255² / mean square) in dB: infinite when every value matched, NaN when nothing
    // was added.
    double psnrDb() const;
    // Mean absolute difference per value, 0..255; NaN when nothing was added.
    double meanAbsolute() const;

  private:
    std::int64_t squares_ = 0;
    std::int64_t absolutes_ = 0;
    std::int64_t values_ = 0;
};

}  // namespace tarnview
