// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "ui/radio_answer.h"
#include "ui/settings_file.h"

namespace tarnview {
namespace {

// Turns the window's settings into the bytes of an INI file and back. Loading takes the bytes from
// readSettingsFile, checks that they are text, lets QSettings parse a temporary copy and has a
// Reader fetch the values, whose first failure leaves the defaults in place. Saving goes the other
// way: QSettings fills a fresh copy, whose bytes go to replaceSettingsFile. Both directions share
// the key names below, so after a key is renamed, files saved earlier count as lacking it and the
// setting falls back to its default.
constexpr char kClockError[] = "sliders/clockError";
constexpr char kCarrierTune[] = "sliders/carrierTune";
constexpr char kSaturation[] = "sliders/saturation";
constexpr char kEqualiser[] = "toggles/equaliser";
constexpr char kColourOff[] = "toggles/colourOff";
constexpr char kCorrelatorOff[] = "toggles/correlatorOff";
constexpr char kNegativeModulation[] = "toggles/negativeModulation";
constexpr char kAuto[] = "toggles/auto";
constexpr char kInputDevice[] = "input/device";
// The radio as the Radio dialog shows it, each field under its own key, so that the dialog's
// own checks decide whether what was read is usable.
constexpr char kRadioGroup[] = "radio";
// Matched by position with the arrays of RadioAnswer fields in Reader::radio and saveSettings, so
// a change of order or length here must be made in both. The first entry also tells whether a
// radio was saved at all.
constexpr const char* kRadioFields[] = {"kind", "device", "dial",    "mode",
                                        "gain", "ppm",    "antenna", "directSampling"};
constexpr char kPictureFolder[] = "pictures/folder";
constexpr char kSaveEveryFrame[] = "pictures/saveEveryFrame";
constexpr char kRecordingFolder[] = "recordings/folder";
constexpr char kWindowPosition[] = "window/position";

// Reads the keys one by one; the first value that does not parse marks the file as damaged.
class Reader {
  public:
    // Only a reference is kept, so the QSettings object must outlive the reader.
    explicit Reader(const QSettings& file) : file_(file) {}

    // Accepts 0 to maximum, both included: with a maximum of 100, "100" is taken, while "101",
    // "-1" and "12a" mark the file as damaged. A missing key or a refused value leaves `out` as
    // the caller set it, which is how defaults survive.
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
        // The comparison is case-sensitive, so "True" is refused as well.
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
        // QSettings splits an unquoted value at its commas: a hand-written /a,b arrives as a list
        // of strings, not a string, and toString() would turn it into an empty one. The type check
        // refuses it. Values that QSettings wrote itself are quoted where needed and come back
        // whole.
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
        // QSettings stores a point as @Point(10 20) and gives it back as a QPoint. A plain "10 20"
        // stays a string and is refused here, where toPoint() would quietly give 0,0.
        if (value.typeId() != QMetaType::QPoint) {
            fail(key);
            return;
        }
        out = value.toPoint();
    }

    // Nothing when the file holds no radio.
    void radio(std::optional<InputChoice>& out) {
        if (!file_.contains(QLatin1String(kRadioGroup) + u'/' + QLatin1String(kRadioFields[0]))) {
            return;
        }
        RadioAnswer answer;
        QString* const fields[] = {&answer.kind, &answer.device, &answer.dial,    &answer.mode,
                                   &answer.gain, &answer.ppm,    &answer.antenna, &answer.sampling};
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            const QString key = QLatin1String(kRadioGroup) + u'/' + QLatin1String(kRadioFields[i]);
            const QVariant value = file_.value(key);
            // A missing field gives an invalid variant, which passes and becomes an empty string
            // for choice() to judge. Only a value present with another type, such as a list made
            // by an unquoted comma, is refused at once.
            if (value.isValid() && value.typeId() != QMetaType::QString) {
                fail(kRadioGroup);
                return;
            }
            *fields[i] = value.toString();
        }
        QString why;
        out = answer.choice(why);
        // An answer that choice() turns down damages the whole file, like any other bad value, but
        // a problem found under an earlier key keeps its place.
        if (!out && problem_.isEmpty()) {
            problem_ = QStringLiteral("%1: %2").arg(QLatin1String(kRadioGroup), why);
        }
    }

    const QString& problem() const { return problem_; }

  private:
    void fail(const char* key) {
        // The first failure wins. Later keys are still read, but loadSettings discards everything
        // once a problem is set.
        if (problem_.isEmpty()) {
            problem_ = QStringLiteral("%1 has an unusable value").arg(QLatin1String(key));
        }
    }

    const QSettings& file_;
    QString problem_;
};

// QSettings opens the file it is given itself, and before writing reads it again: given the real
// file, a FIFO there would hold the window for ever, and a damaged one would mark a write that
// succeeded as failed. It works on a copy in a private temporary folder instead.
class PrivateCopy {
  public:
    bool ready() const { return folder_.isValid(); }
    QString path() const { return folder_.filePath(QStringLiteral("tarnview.conf")); }
    QString problem() const {
        // Without a folder no file operation was tried, so the reason comes from the folder
        // itself.
        return ready() ? problem_
                       : QStringLiteral("no temporary folder: %1").arg(folder_.errorString());
    }

    bool write(const QByteArray& bytes) {
        if (!ready()) {
            return false;
        }
        QFile file(path());
        // QFile buffers what it is given, so a full disk may show only at the flush; without it a
        // short copy could pass for a complete one.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.flush()) {
            problem_ = QStringLiteral("a temporary copy failed: %1").arg(file.errorString());
            return false;
        }
        return true;
    }

    bool read(QByteArray& bytes) {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly)) {
            problem_ = QStringLiteral("a temporary copy failed: %1").arg(file.errorString());
            return false;
        }
        bytes = file.readAll();
        return true;
    }

  private:
    // Removes the folder and the copy in it when destroyed, so a QSettings object working on the
    // copy has to be gone first.
    QTemporaryDir folder_;
    QString problem_;
};

}  // namespace

QString defaultSettingsPath() {
    // The generic location carries no application name, so the program's own folder is added here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarnview/tarnview.conf");
}

QString defaultPictureFolder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt returns an empty string when it cannot determine the location; without the fallback the
    // result would be /Tarnview at the root.
    if (pictures.isEmpty()) {
        pictures = QDir::homePath();
    }
    return pictures + QStringLiteral("/Tarnview");
}

LoadedSettings loadSettings(const QString& path) {
    LoadedSettings loaded;
    const SettingsFileBytes file = readSettingsFile(path);
    // No file yet is the normal first run: defaults and no problem text.
    if (!file.exists) {
        return loaded;
    }
    if (!file.problem.isEmpty()) {
        loaded.problem = file.problem;
        return loaded;
    }
    // QSettings makes what it can of any bytes; a file that is not text is not ours to trust.
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The text itself is not used further. Converting to a QString is what runs the decoder, and
    // hasError() is meaningful only after that. A zero byte is valid UTF-8, hence its own test.
    const QString text = utf8.decode(file.bytes);
    if (utf8.hasError() || file.bytes.contains('\0')) {
        loaded.problem = QStringLiteral("not a settings file");
        return loaded;
    }
    PrivateCopy copy;
    if (!copy.write(file.bytes)) {
        loaded.problem = QStringLiteral("cannot read it (%1)").arg(copy.problem());
        return loaded;
    }
    // Declared after the copy, so it is destroyed before the temporary folder goes.
    const QSettings parsed(copy.path(), QSettings::IniFormat);
    if (parsed.status() == QSettings::FormatError) {
        loaded.problem = QStringLiteral("not a settings file");
        return loaded;
    }
    if (parsed.status() == QSettings::AccessError) {
        loaded.problem = QStringLiteral("cannot read it (a temporary copy failed)");
        return loaded;
    }
    // Filled apart from `loaded`, so that one bad value late in the file cannot leave a mixture: a
    // damaged window position also drops the sliders already read.
    WindowSettings read;
    Reader reader(parsed);
    reader.integer(kClockError, kClockErrorSliderMax, read.clockErrorPosition);
    reader.integer(kCarrierTune, kCarrierTuneSliderMax, read.carrierTunePosition);
    reader.integer(kSaturation, kSaturationSliderMax, read.saturationPosition);
    reader.boolean(kEqualiser, read.equaliserOn);
    reader.boolean(kColourOff, read.colourOff);
    reader.boolean(kCorrelatorOff, read.correlatorOff);
    reader.boolean(kNegativeModulation, read.negativeModulation);
    reader.boolean(kAuto, read.handsFree);
    reader.text(kInputDevice, read.inputDevice);
    reader.radio(read.radio);
    reader.text(kPictureFolder, read.pictureFolder);
    reader.boolean(kSaveEveryFrame, read.saveEveryFrame);
    reader.text(kRecordingFolder, read.recordingFolder);
    reader.point(kWindowPosition, read.windowPosition);
    if (reader.problem().isEmpty()) {
        loaded.settings = read;
    } else {
        loaded.problem = reader.problem();
    }
    return loaded;
}

QString saveSettings(const QString& path, const WindowSettings& settings) {
    PrivateCopy copy;
    if (!copy.ready()) {
        return QStringLiteral("%1: cannot write the settings (%2)").arg(path, copy.problem());
    }
    {
        // The copy does not exist yet, so QSettings starts empty and the result holds only the
        // keys set below. The block ends its life before the bytes are read back.
        QSettings file(copy.path(), QSettings::IniFormat);
        file.setValue(QLatin1String(kClockError), settings.clockErrorPosition);
        file.setValue(QLatin1String(kCarrierTune), settings.carrierTunePosition);
        file.setValue(QLatin1String(kSaturation), settings.saturationPosition);
        file.setValue(QLatin1String(kEqualiser), settings.equaliserOn);
        file.setValue(QLatin1String(kColourOff), settings.colourOff);
        file.setValue(QLatin1String(kCorrelatorOff), settings.correlatorOff);
        file.setValue(QLatin1String(kNegativeModulation), settings.negativeModulation);
        file.setValue(QLatin1String(kAuto), settings.handsFree);
        file.setValue(QLatin1String(kInputDevice), settings.inputDevice);
        // With no radio chosen none of its keys is written, and the next load finds no "kind" and
        // leaves the radio unset.
        if (settings.radio) {
            const RadioAnswer answer = RadioAnswer::from(*settings.radio);
            const QString fields[] = {answer.kind, answer.device, answer.dial,    answer.mode,
                                      answer.gain, answer.ppm,    answer.antenna, answer.sampling};
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                file.setValue(QLatin1String(kRadioGroup) + u'/' + QLatin1String(kRadioFields[i]),
                              fields[i]);
            }
        }
        file.setValue(QLatin1String(kPictureFolder), settings.pictureFolder);
        file.setValue(QLatin1String(kSaveEveryFrame), settings.saveEveryFrame);
        file.setValue(QLatin1String(kRecordingFolder), settings.recordingFolder);
        if (settings.windowPosition) {
            file.setValue(QLatin1String(kWindowPosition), *settings.windowPosition);
        }
        // setValue only changes memory. sync() writes the copy now, so that status() can report a
        // failure and copy.read() below finds the finished file.
        file.sync();
        if (file.status() != QSettings::NoError) {
            return QStringLiteral("%1: cannot write the settings (a temporary copy failed)")
                .arg(path);
        }
    }
    QByteArray bytes;
    if (!copy.read(bytes)) {
        return QStringLiteral("%1: cannot write the settings (%2)").arg(path, copy.problem());
    }
    // Whatever the file held before (keys of another version, a damaged part) goes.
    return replaceSettingsFile(path, bytes);
}

}  // namespace tarnview
