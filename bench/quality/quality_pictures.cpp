// SPDX-License-Identifier: GPL-3.0-or-later
#include "quality_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "transmit/transmitter.h"

namespace tarnview {

namespace {

// Draws a test picture from formulas, pixel by pixel. For each pixel diagonalTestPicture takes two
// diagonal positions, turns them into a base colour, adds a ring and an ellipse that fade out
// smoothly, and passes each channel through toChannel, which clamps to 24..232 before rounding so
// that the sum of the layers cannot leave that range.
int toChannel(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 24.0, 232.0)));
}

}  // namespace

Canvas diagonalTestPicture() {
    // Scales y so that the full height counts as much as the full width, which makes both
    // gradients run from corner to corner.
    constexpr double kAspect = static_cast<double>(kSourceWidth) / kSourceHeight;
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            // 0..1 along the falling diagonal and along the rising one.
            const double falling = (x + kAspect * y) / (2.0 * kSourceWidth);
            const double rising = (x - kAspect * y + kSourceWidth) / (2.0 * kSourceWidth);
            std::array<double, 3> channel = {60.0 + 150.0 * falling, 50.0 + 120.0 * rising,
                                             210.0 - 150.0 * falling};

            // A soft ring of radius 26 around (84, 50).
            const double ringDistance = std::hypot(x - 84.0, y - 50.0);
            const double ringOffset = (ringDistance - 26.0) / 7.0;
            // The weight is 1 on the circle and falls to about 0.37 at 7 pixels inside or outside
            // it.
            const double ring = std::exp(-ringOffset * ringOffset);
            // A soft ellipse, 22 wide and 13 high, at (34, 68).
            const double ellipseX = (x - 34.0) / 22.0;
            const double ellipseY = (y - 68.0) / 13.0;
            const double ellipse = std::exp(-(ellipseX * ellipseX + ellipseY * ellipseY));

            constexpr std::array<double, 3> kRingColour = {-50.0, 60.0, -20.0};
            constexpr std::array<double, 3> kEllipseColour = {60.0, 20.0, -60.0};
            for (int c = 0; c < 3; ++c) {
                channel[c] += ring * kRingColour[c] + ellipse * kEllipseColour[c];
            }
            picture.setPixel(
                x, y, rgb(toChannel(channel[0]), toChannel(channel[1]), toChannel(channel[2])));
        }
    }
    return picture;
}

}  // namespace tarnview
