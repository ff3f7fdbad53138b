// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/photographs.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "storage/png_reader.h"
#include "transmit/transmitter.h"

namespace tarnview {

// Loads a named PNG from the photograph directory and copies it pixel by pixel into a canvas. A
// file that cannot be read and one of the wrong size both end in std::runtime_error naming the
// path.
Canvas photograph(std::string_view name) {
    const std::string path =
        std::string(TARNVIEW_PHOTOGRAPH_DIR) + "/" + std::string(name) + ".png";
    PngPicture picture;
    try {
        picture = readPngFile(path, std::int64_t{kSourceWidth} * kSourceHeight, PngSamples::kRgb);
    } catch (const PngError& error) {
        throw std::runtime_error("cannot read " + path + ": " + error.what());
    }
    // Must precede the copy, whose indexing assumes exactly this width and height.
    if (picture.width != kSourceWidth || picture.height != kSourceHeight) {
        throw std::runtime_error(path + " is not " + std::to_string(kSourceWidth) + " x " +
                                 std::to_string(kSourceHeight));
    }
    Canvas canvas(kSourceWidth, kSourceHeight, kBlack);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            // Three samples a pixel, row by row: at a width of 128, pixel (5, 2) starts at 3 * (2
            // * 128 + 5) = 783.
            const std::uint8_t* pixel = &picture.samples[3 * (y * kSourceWidth + x)];
            canvas.setPixel(x, y, rgb(pixel[0], pixel[1], pixel[2]));
        }
    }
    return canvas;
}

}  // namespace tarnview
