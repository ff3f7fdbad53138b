// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/png_reader.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnview {

namespace {

// Decodes PNG pictures with libpng's simplified interface. readPngFile opens the file for readPng,
// which reads the header and leaves the size check, the choice of channels and the decoding to
// finishRead. What libpng reports as an error becomes a PngError that tells how far the reading
// came.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// After the header: libpng itself refuses a side over a million pixels, so both fit an int.
PngPicture finishRead(png_image& image, std::int64_t mostPixels, PngSamples samples) {
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    // Multiplied in 64 bits, since a million by a million would overflow an int, and checked
    // before the buffer is allocated.
    if (static_cast<std::int64_t>(width) * height > mostPixels) {
        throw PngError(PngFault::kTooLarge, "too many pixels", width, height);
    }
    if (samples == PngSamples::kRgb) {
        image.format = PNG_FORMAT_RGB;
    } else {
        // Without these flags 16-bit samples come out as 8-bit and palette entries as their
        // colours; the grey or alpha layout stays.
        image.format &= ~(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP);
    }
    PngPicture picture{width, height, static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format)),
                       std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // With no background given, alpha dropped for kRgb is composed onto the buffer's zeros, which
    // is black. Stride 0 means unpadded rows.
    if (png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr) == 0) {
        throw PngError(PngFault::kDamaged, image.message, width, height);
    }
    return picture;
}

// Frees libpng's state when finishRead throws as well.
struct ImageReleaser {
    explicit ImageReleaser(png_image* released) : image(released) {}
    ~ImageReleaser() { png_image_free(image); }
    ImageReleaser(const ImageReleaser&) = delete;
    ImageReleaser& operator=(const ImageReleaser&) = delete;

    png_image* image;
};

}  // namespace

PngPicture readPng(std::FILE* file, std::int64_t mostPixels, PngSamples samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const ImageReleaser release(&image);
    if (png_image_begin_read_from_stdio(&image, file) == 0) {
        throw PngError(PngFault::kNotPng, image.message);
    }
    return finishRead(image, mostPixels, samples);
}

PngPicture readPngFile(const std::string& path, std::int64_t mostPixels, PngSamples samples) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        throw PngError(PngFault::kNotPng, std::strerror(errno));
    }
    return readPng(file.get(), mostPixels, samples);
}

}  // namespace tarnview
