#include "cli/image_io.h"

#include <unistd.h>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <filesystem>

#include "cli/commands.h"
#include "input/files/temporary_file.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

// Qt's PNG writer turns quality q into zlib level (100 - q) * 9 / 91, and without a quality it
// uses zlib's default level 6, which made writing the frames cost more than decoding them.
// Quality 85 is level 1: about a quarter of the time for files about 15 % larger. The pixels
// are stored exactly at every level.
constexpr int kFastPngQuality = 85;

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
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const Rgb pixel = source.pixel(left + x, top + y);
            line[x] = qRgb(redOf(pixel), greenOf(pixel), blueOf(pixel));
        }
    }
    std::string temporary;
    std::string reason;
    const int descriptor = createTemporaryBeside(path, temporary, reason);
    if (descriptor < 0) {
        throw CommandError(path + ": " + reason);
    }
    ::close(descriptor);
    if (!image.save(QString::fromStdString(temporary), "PNG", kFastPngQuality)) {
        ::unlink(temporary.c_str());
        throw CommandError(path + ": cannot write the PNG file");
    }
    if (!moveIntoPlace(temporary, path, reason)) {
        throw CommandError(path + ": " + reason);
    }
}

}  // namespace tarnview::cli
