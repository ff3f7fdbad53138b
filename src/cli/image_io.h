// Picture files: loading pictures to send through QImage, saving decoded frames as PNG.
#pragma once

#include <string>

#include "core/canvas.h"

namespace tarnview::cli {

// Any format Qt reads (PNG, JPEG, BMP, ...), stretched to 128 x 96 with smooth scaling;
// transparent parts count as black. Throws CommandError naming the file.
Canvas loadPicture(const std::string& path);

// Saves the inclusive-exclusive block [left, left + width) x [top, top + height) of `source`
// as a PNG. The file is written under a temporary name beside `path` and renamed into place,
// so `path` never holds half a picture. Throws CommandError.
void savePngBlock(const std::string& path, const Canvas& source, int left, int top, int width,
                  int height);

}  // namespace tarnview::cli
