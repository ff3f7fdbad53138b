// SPDX-License-Identifier: GPL-3.0-or-later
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

// A test card for judging a reception at a glance: colour bars along the top, eight grey steps
// rising from left to right along the bottom, a ring in the middle with the program's name in
// our own 5 x 7 pixel font, and gratings of lines 1, 2 and 4 pixels wide, upright on the left
// (how fine a detail the receiver resolves along a line) and lying on the right (from line to
// line). Like smoothTestPicture, every channel stays within 24..232.
Canvas testCard();

// What the window's demo transmission sends: the test card.
Canvas demoPicture();

// "smooth", "bars" or "card"; nothing for any other name.
std::optional<Canvas> builtInPicture(std::string_view name);

}  // namespace tarnview
