#include "cli/image_io.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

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

}  // namespace tarnview::cli
