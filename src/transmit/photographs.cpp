// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/photographs.h"

#include <png.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "transmit/transmitter.h"

namespace tarnview {

Canvas photograph(std::string_view name) {
    const std::string path =
        std::string(TARNVIEW_PHOTOGRAPH_DIR) + "/" + std::string(name) + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGB;
    if (static_cast<int>(image.width) != kSourceWidth ||
        static_cast<int>(image.height) != kSourceHeight) {
        png_image_free(&image);
        throw std::runtime_error(path + " is not " + std::to_string(kSourceWidth) + " x " +
                                 std::to_string(kSourceHeight));
    }
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    Canvas canvas(kSourceWidth, kSourceHeight, kBlack);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            const png_byte* pixel = &bytes[3 * (y * kSourceWidth + x)];
            canvas.setPixel(x, y, rgb(pixel[0], pixel[1], pixel[2]));
        }
    }
    return canvas;
}

}  // namespace tarnview
