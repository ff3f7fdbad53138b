// SPDX-License-Identifier: GPL-3.0-or-later
// A second smooth picture for the quality table, unlike the built-in one in layout and colour.
#pragma once

#include "core/canvas.h"

namespace tarnview {

// Two crossing diagonal gradients (warm to cool along one diagonal, dark to light along the
// other) under a soft ring and a soft ellipse. Neighbouring pixels differ by a few levels at
// most and every channel stays within 24..232, clear of the limits of the colour matrix.
Canvas diagonalTestPicture();

}  // namespace tarnview
