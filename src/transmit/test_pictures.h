// Built-in 128 x 96 pictures for trying the transmitter without an image file.
#pragma once

#include <optional>
#include <string_view>

#include "core/canvas.h"

namespace tarnview {

// Soft colour blobs on a diagonal gradient: every pixel differs little from its neighbours,
// and all channels stay within 24..232, clear of the limits of the colour matrix.
Canvas smoothTestPicture();

// Eight vertical bars at 75 % level: white, yellow, cyan, green, magenta, red, blue, black.
Canvas colourBars();

// What the window's demo transmission sends.
Canvas demoPicture();

// "smooth" or "bars"; nothing for any other name.
std::optional<Canvas> builtInPicture(std::string_view name);

}  // namespace tarnview
