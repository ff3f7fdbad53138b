// SPDX-License-Identifier: GPL-3.0-or-later
// Signal level bar: a green bar whose height follows the signal-quality ratio in logarithmic
// units, smoothed over packets.
#pragma once

#include "core/canvas.h"

namespace tarnview {

inline constexpr int kLevelBarWidth = 10, kLevelBarHeight = 128;

class LevelBar {
  public:
    // A bar already at levelSmoothed pixels, and drawn so; the receiver's starts empty.
    explicit LevelBar(float levelSmoothed = 0.0F);

    // Moves levelSmoothed a tenth of the way towards 50 * log10(ratio) pixels and redraws the
    // whole bar: green (0, 128, 0) from the bottom up to that height, white above.
    //
    // A ratio that is not a positive finite number comes from a measured stretch without any
    // signal (0 / 0 over digital silence) or with an overflowing one, and its logarithm would
    // make levelSmoothed infinite or NaN for good. Instead +infinity counts as a bar of the full
    // kLevelBarHeight pixels, and NaN, zero, negative values and -infinity count as 0 pixels,
    // so the bar decays as for a ratio of 1. levelSmoothed thus stays finite and follows the
    // signal again as soon as it returns.
    void draw(float ratio);

    const Canvas& canvas() const { return canvas_; }
    float levelSmoothed() const { return levelSmoothed_; }  // bar height in pixels

  private:
    void redraw();

    Canvas canvas_;
    float levelSmoothed_;
};

}  // namespace tarnview
