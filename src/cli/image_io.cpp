#include "cli/image_io.h"

#include <unistd.h>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "input/files/temporary_file.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

// Decoded frames are smooth pictures: the difference to the left neighbour and run-length
// coding make files about as small as zlib's best effort, in a small part of its time, so
// writing frames costs little next to decoding them.
// libpng's own handlers print to stderr; ours keep the text for the one-line message.
struct PngProblem {
    std::string text;
};

void onPngError(png_structp png, png_const_charp message) {
    auto* problem = static_cast<PngProblem*>(png_get_error_ptr(png));
    if (problem->text.empty()) {
        problem->text = message;
    }
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool writePng(std::FILE* file, const std::vector<png_byte>& rows, int width, int height,
              PngProblem& problem) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, onPngError, onPngWarning);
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

// What Qt's picture plugins say while one picture is read: libjpeg reports a file that ends
// in the middle of its picture data only as a warning, and fills the rest with grey.
class PluginMessages {
  public:
    PluginMessages() : previous_(qInstallMessageHandler(collect)) { collected().clear(); }
    ~PluginMessages() { qInstallMessageHandler(previous_); }
    PluginMessages(const PluginMessages&) = delete;
    PluginMessages& operator=(const PluginMessages&) = delete;

    // The first message that says the file is damaged; empty when none did.
    static QString damage() {
        for (const QString& message : collected()) {
            if (message.contains(QLatin1String("Premature end"), Qt::CaseInsensitive) ||
                message.contains(QLatin1String("Corrupt"), Qt::CaseInsensitive) ||
                message.contains(QLatin1String("truncated"), Qt::CaseInsensitive)) {
                return message.trimmed();
            }
        }
        return {};
    }

  private:
    static QStringList& collected() {
        static QStringList messages;
        return messages;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        collected().append(message);
    }

    QtMessageHandler previous_;
};

// Pictures are read at most this large: far more than 128 x 96 needs, and small whatever the
// photograph. JPEG scales while it decodes, so a photograph never exists in memory at full
// size; other formats are decoded whole first, which their smaller limit bounds (4 bytes a
// pixel, and Qt's allocation limit with it). Beyond the limits a file is a bomb, not a picture.
constexpr int kReadSide = 1024;
constexpr qint64 kMaximumScaledPixels = 1'000'000'000;
constexpr qint64 kMaximumWholePixels = 64'000'000;
constexpr int kAllocationLimitMegabytes = 4 * 64 + 32;

}  // namespace

Canvas loadPicture(const std::string& path) {
    std::error_code lookup;
    if (!std::filesystem::exists(path, lookup)) {
        throw CommandError(path + ": " + (lookup ? lookup.message() : std::string("no such file")));
    }
    QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
    QImageReader reader(QString::fromStdString(path));
    const QSize size = reader.size();
    if (size.isValid()) {
        const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
        const qint64 limit = reader.supportsOption(QImageIOHandler::ScaledSize)
                                 ? kMaximumScaledPixels
                                 : kMaximumWholePixels;
        if (pixels > limit) {
            throw CommandError(path + ": a picture of " + std::to_string(size.width()) + " x " +
                               std::to_string(size.height()) +
                               " pixels is too large to read (at most " +
                               std::to_string(limit / 1'000'000) + " million pixels in " +
                               reader.format().toUpper().toStdString() + ")");
        }
        if (size.width() > kReadSide || size.height() > kReadSide) {
            reader.setScaledSize(size.scaled(kReadSide, kReadSide, Qt::KeepAspectRatio));
        }
    }
    QImage image;
    QString damage;
    {
        const PluginMessages messages;
        image = reader.read();
        damage = PluginMessages::damage();
    }
    if (image.isNull()) {
        throw CommandError(path + ": not a picture Qt can read (" +
                           reader.errorString().toStdString() + ")");
    }
    if (!damage.isEmpty()) {
        throw CommandError(path + ": damaged picture (" + damage.toStdString() + ")");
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
    std::string target;
    if (!resolveOutputTarget(path, target, reason)) {
        throw CommandError(path + ": " + reason);
    }
    const int descriptor = createTemporaryBeside(target, temporary, reason);
    if (descriptor < 0) {
        throw CommandError(path + ": " + reason);
    }
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        discardTemporary(temporary);
        throw CommandError(path + ": cannot write the PNG file (" + std::strerror(error) + ")");
    }
    PngProblem problem;
    errno = 0;
    const bool written = writePng(file, rows, width, height, problem);
    int error = errno;
    // A full disk may only show when the buffered rest is written out.
    const bool closed = std::fclose(file) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    if (!closed || !written) {
        discardTemporary(temporary);
        // The system's reason says more than libpng's "Write Error".
        const std::string why = error != 0              ? std::string(std::strerror(error))
                                : !problem.text.empty() ? problem.text
                                                        : std::string("unknown error");
        throw CommandError(path + ": cannot write the PNG file (" + why + ")");
    }
    if (!moveIntoPlace(temporary, target, reason)) {
        throw CommandError(path + ": " + reason);
    }
}

}  // namespace tarnview::cli
