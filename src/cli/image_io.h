// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures to send: JPEG through libjpeg, PNG through libpng, GIF, BMP, PGM, PPM and TGA through
// stb_image.
#pragma once

#include <string>

#include "core/canvas.h"

namespace tarnview::cli {

// The picture in the file (recognised by its content, not its name), stretched to 128 x 96 by
// area averaging (linear interpolation for a picture smaller than that); transparent parts
// count as black. Throws CommandError naming the file for a file that is missing, not a picture
// of those formats, damaged, or too large to read.
Canvas loadPicture(const std::string& path);

}  // namespace tarnview::cli
