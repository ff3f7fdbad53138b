// SPDX-License-Identifier: GPL-3.0-or-later
// Scales a picture that arrives one row at a time to a fixed size, so that a decoder can stream
// a photograph through it without the whole picture in memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/canvas.h"

namespace tarnview::cli {

// Each output pixel is the area average of the source pixels it covers when the picture
// shrinks, and linearly interpolated between the nearest two when it grows; the two axes are
// scaled one after the other. The work is a few operations per source pixel whatever the shape:
// a wide picture is scaled across row by row, a tall one summed down first.
class PictureScaler {
  public:
    PictureScaler(int sourceWidth, int sourceHeight, int width, int height);

    // Row `y` of the source, 3 bytes (red, green, blue) a pixel; rows come in order 0, 1, ...
    void addRow(int y, std::span<const std::uint8_t> rgb);

    // The scaled picture, once every source row was added.
    Canvas result() const;

    // Source pixels [first, first + weights.size()) and their weights for one output pixel.
    struct Taps {
        int first = 0;
        std::vector<double> weights;
    };

  private:
    // Summing down first keeps an output row at the source's width: for tall pictures only,
    // where that width is the short side.
    bool sumDownFirst_;
    int width_;
    int height_;
    std::size_t sumsPerRow_;         // doubles per output row in sums_
    std::vector<Taps> columns_;      // one per output column
    std::vector<Taps> rows_;         // one per output row
    std::size_t firstOpenRow_ = 0;   // output rows before it have had all their source rows
    std::vector<double> scaledRow_;  // when scaling across first: the current source row
    std::vector<double> sums_;       // height_ x sumsPerRow_ weighted sums
};

}  // namespace tarnview::cli
