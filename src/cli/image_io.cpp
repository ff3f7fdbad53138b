#include "cli/image_io.h"

#include <unistd.h>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/commands.h"
#include "input/files/temporary_file.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

// Decoded frames are smooth pictures: the difference to the left neighbour and run-length
// coding make files about as small as zlib's best effort, in a small part of its time, so
// writing frames costs little next to decoding them.
bool writePng(std::FILE* file, const std::vector<png_byte>& rows, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info == nullptr ? nullptr : &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    const auto stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rows.data() + stride * static_cast<std::size_t>(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Canvas loadPicture(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        throw CommandError(path + ": no such file");
    }
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull()) {
        throw CommandError(path + ": not a picture Qt can read (" +
                           reader.errorString().toStdString() + ")");
    }
    // Transparent pixels are composed over black, as the screen would show them.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::black);
    {
        const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < opaque.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < opaque.width(); ++x) {
                out[x] = qRgb(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
            }
        }
    }
    const QImage scaled =
        opaque.scaled(kSourceWidth, kSourceHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            const QRgb pixel = scaled.pixel(x, y);
            picture.setPixel(x, y, rgb(qRed(pixel), qGreen(pixel), qBlue(pixel)));
        }
    }
    return picture;
}

void savePngBlock(const std::string& path, const Canvas& source, int left, int top, int width,
                  int height) {
    std::vector<png_byte> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                               3);
    std::size_t index = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb pixel = source.pixel(left + x, top + y);
            rows[index++] = static_cast<png_byte>(redOf(pixel));
            rows[index++] = static_cast<png_byte>(greenOf(pixel));
            rows[index++] = static_cast<png_byte>(blueOf(pixel));
        }
    }
    std::string temporary;
    std::string reason;
    const int descriptor = createTemporaryBeside(path, temporary, reason);
    if (descriptor < 0) {
        throw CommandError(path + ": " + reason);
    }
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw CommandError(path + ": cannot write the PNG file");
    }
    const bool written = writePng(file, rows, width, height);
    // A full disk may only show when the buffered rest is written out.
    if (std::fclose(file) != 0 || !written) {
        ::unlink(temporary.c_str());
        throw CommandError(path + ": cannot write the PNG file");
    }
    if (!moveIntoPlace(temporary, path, reason)) {
        throw CommandError(path + ": " + reason);
    }
}

}  // namespace tarnview::cli
