// SPDX-License-Identifier: GPL-3.0-or-later
#include "displays/level_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/numeric.h"

namespace tarnview {

namespace {

constexpr Rgb kBarColour = rgb(0, 128, 0);
constexpr double kPixelsPerDecade = 50.0;  // 5 pixels per decibel of the ratio
constexpr double kSmoothingWeight = 9.0;   // old level's share out of 10

// The bar height the ratio asks for, in pixels.
float targetLevel(float ratio) {
    if (ratio > 0.0F && std::isfinite(ratio)) {
        return static_cast<float>(kPixelsPerDecade * std::log10(static_cast<double>(ratio)));
    }
    return std::isinf(ratio) && ratio > 0.0F ? static_cast<float>(kLevelBarHeight) : 0.0F;
}

}  // namespace

LevelBar::LevelBar(float levelSmoothed)
    : canvas_(kLevelBarWidth, kLevelBarHeight, kWhite), levelSmoothed_(levelSmoothed) {
    redraw();
}

void LevelBar::draw(float ratio) {
    const float target = targetLevel(ratio);
    levelSmoothed_ = static_cast<float>(
        (kSmoothingWeight * static_cast<double>(levelSmoothed_) + static_cast<double>(target)) /
        10.0);
    redraw();
}

void LevelBar::redraw() {
    canvas_.fillRect(0, 0, kLevelBarWidth - 1, kLevelBarHeight - 1, kWhite);
    const std::int32_t top = roundHalfEven(kLevelBarHeight - static_cast<double>(levelSmoothed_));
    // Rows between top and the bottom edge; a negative level lies below the bar and shows
    // nothing, a level above the height fills it all.
    const int first = std::min(top, kLevelBarHeight);
    const int end = std::max(top, kLevelBarHeight);
    if (first < end) {
        canvas_.fillRect(0, first, kLevelBarWidth - 1, end - 1, kBarColour);
    }
}

}  // namespace tarnview
