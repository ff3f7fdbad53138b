// Pictures to send, loaded through QImage.
#pragma once

#include <string>

#include "core/canvas.h"

namespace tarnview::cli {

// Any format Qt reads (PNG, JPEG, BMP, ...), stretched to 128 x 96 with smooth scaling;
// transparent parts count as black. Throws CommandError naming the file.
Canvas loadPicture(const std::string& path);

}  // namespace tarnview::cli
