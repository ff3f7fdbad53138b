#include "ui/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace tarnview {
namespace {

constexpr char kClockError[] = "sliders/clockError";
constexpr char kCarrierTune[] = "sliders/carrierTune";
constexpr char kSaturation[] = "sliders/saturation";
constexpr char kEqualiser[] = "toggles/equaliser";
constexpr char kColourOff[] = "toggles/colourOff";
constexpr char kCorrelatorOff[] = "toggles/correlatorOff";
constexpr char kNegativeModulation[] = "toggles/negativeModulation";
constexpr char kAuto[] = "toggles/auto";
constexpr char kInputDevice[] = "input/device";
constexpr char kPictureFolder[] = "pictures/folder";
constexpr char kSaveEveryFrame[] = "pictures/saveEveryFrame";
constexpr char kWindowPosition[] = "window/position";

// Reads the keys one by one; the first value that does not parse marks the file as damaged.
class Reader {
  public:
    explicit Reader(const QSettings& file) : file_(file) {}

    void integer(const char* key, int maximum, int& out) {
        if (!file_.contains(QLatin1String(key))) {
            return;
        }
        bool ok = false;
        const int value = file_.value(QLatin1String(key)).toString().toInt(&ok);
        if (!ok || value < 0 || value > maximum) {
            fail(key);
            return;
        }
        out = value;
    }

    // Only the words QSettings writes: "1" or "yes" would be a hand edit we cannot be sure of.
    void boolean(const char* key, bool& out) {
        if (!file_.contains(QLatin1String(key))) {
            return;
        }
        const QString text = file_.value(QLatin1String(key)).toString();
        if (text == QLatin1String("true")) {
            out = true;
        } else if (text == QLatin1String("false")) {
            out = false;
        } else {
            fail(key);
        }
    }

    void text(const char* key, QString& out) {
        if (!file_.contains(QLatin1String(key))) {
            return;
        }
        const QVariant value = file_.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QString) {
            fail(key);
            return;
        }
        out = value.toString();
    }

    void point(const char* key, std::optional<QPoint>& out) {
        if (!file_.contains(QLatin1String(key))) {
            return;
        }
        const QVariant value = file_.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QPoint) {
            fail(key);
            return;
        }
        out = value.toPoint();
    }

    const QString& problem() const { return problem_; }

  private:
    void fail(const char* key) {
        if (problem_.isEmpty()) {
            problem_ = QStringLiteral("%1 has an unusable value").arg(QLatin1String(key));
        }
    }

    const QSettings& file_;
    QString problem_;
};

}  // namespace

QString defaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarnview/tarnview.conf");
}

QString defaultPictureFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) {
        pictures = QDir::homePath();
    }
    return pictures + QStringLiteral("/Tarnview");
}

LoadedSettings loadSettings(const QString& path) {
    LoadedSettings loaded;
    const QFileInfo info(path);
    if (!info.exists()) {
        return loaded;
    }
    // QSettings reads a folder or an unreadable file as an empty one; say what it is instead.
    if (!info.isFile()) {
        loaded.problem = QStringLiteral("not a file");
        return loaded;
    }
    if (!info.isReadable()) {
        loaded.problem = QStringLiteral("cannot read it");
        return loaded;
    }
    // QSettings makes what it can of any bytes; a file that is not text is not ours to trust.
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        loaded.problem = QStringLiteral("cannot read it");
        return loaded;
    }
    const QByteArray bytes = raw.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || bytes.contains('\0')) {
        loaded.problem = QStringLiteral("not a settings file");
        return loaded;
    }
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() == QSettings::AccessError) {
        loaded.problem = QStringLiteral("cannot read it");
        return loaded;
    }
    if (file.status() == QSettings::FormatError) {
        loaded.problem = QStringLiteral("not a settings file");
        return loaded;
    }
    WindowSettings read;
    Reader reader(file);
    reader.integer(kClockError, kClockErrorSliderMax, read.clockErrorPosition);
    reader.integer(kCarrierTune, kCarrierTuneSliderMax, read.carrierTunePosition);
    reader.integer(kSaturation, kSaturationSliderMax, read.saturationPosition);
    reader.boolean(kEqualiser, read.equaliserOn);
    reader.boolean(kColourOff, read.colourOff);
    reader.boolean(kCorrelatorOff, read.correlatorOff);
    reader.boolean(kNegativeModulation, read.negativeModulation);
    reader.boolean(kAuto, read.handsFree);
    reader.text(kInputDevice, read.inputDevice);
    reader.text(kPictureFolder, read.pictureFolder);
    reader.boolean(kSaveEveryFrame, read.saveEveryFrame);
    reader.point(kWindowPosition, read.windowPosition);
    if (reader.problem().isEmpty()) {
        loaded.settings = read;
    } else {
        loaded.problem = reader.problem();
    }
    return loaded;
}

QString saveSettings(const QString& path, const WindowSettings& settings) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    // Whatever the file held before (keys of another version, a damaged part) goes.
    file.clear();
    file.setValue(QLatin1String(kClockError), settings.clockErrorPosition);
    file.setValue(QLatin1String(kCarrierTune), settings.carrierTunePosition);
    file.setValue(QLatin1String(kSaturation), settings.saturationPosition);
    file.setValue(QLatin1String(kEqualiser), settings.equaliserOn);
    file.setValue(QLatin1String(kColourOff), settings.colourOff);
    file.setValue(QLatin1String(kCorrelatorOff), settings.correlatorOff);
    file.setValue(QLatin1String(kNegativeModulation), settings.negativeModulation);
    file.setValue(QLatin1String(kAuto), settings.handsFree);
    file.setValue(QLatin1String(kInputDevice), settings.inputDevice);
    file.setValue(QLatin1String(kPictureFolder), settings.pictureFolder);
    file.setValue(QLatin1String(kSaveEveryFrame), settings.saveEveryFrame);
    if (settings.windowPosition) {
        file.setValue(QLatin1String(kWindowPosition), *settings.windowPosition);
    }
    file.sync();
    switch (file.status()) {
        case QSettings::NoError:
            return {};
        case QSettings::AccessError:
            return QStringLiteral("%1: cannot write the settings").arg(path);
        case QSettings::FormatError:
            break;
    }
    return QStringLiteral("%1: the settings were not written").arg(path);
}

}  // namespace tarnview
