/*
 * Lists the sound server's capture sources and chooses how to record from one. Listing asks pactl
 * for the sources and then for the default's name, and parses both answers; without a source
 * listing it falls back to Qt's inputs. Choosing a capture asks Qt first and consults the list
 * only for a name Qt does not offer, which is then recorded by a parec child process. The child's
 * output passes the lost-input count, then the block cutter, and its end is reported as a failure
 * unless the destructor brought it about.
 */
#include "input/capture/sound_server.h"

#include <algorithm>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcessEnvironment>

#include "input/capture/audio_capture.h"

namespace tarnview {
namespace {

// Also bounds the wait for parec to start.
constexpr int kPactlMilliseconds = 3000;
// Can be spent twice, after terminate and again after kill, so destroying a capture may block for
// about 2 s.
constexpr int kStopMilliseconds = 1000;
// The recording client's own buffer: one capture block, so that blocks come as evenly as Qt's.
constexpr char kRecordLatency[] = "--latency-msec=128";

// pactl's words are translated; its answers are parsed in the C locale.
QProcessEnvironment untranslated() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

// Standard output of pactl with these arguments; nothing when it cannot run or fails.
QString askPactl(const QStringList& arguments) {
    QProcess pactl;
    pactl.setProcessEnvironment(untranslated());
    pactl.start(QStringLiteral("pactl"), arguments);
    // Blocks the caller for up to 3 s, and up to 3 s more after the kill, so that a hung child is
    // gone before its QProcess is destroyed. For a child that already ended, the kill and the
    // second wait have nothing to do.
    if (!pactl.waitForFinished(kPactlMilliseconds) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0) {
        pactl.kill();
        pactl.waitForFinished(kPactlMilliseconds);
        return {};
    }
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

// A missing field and a field without a value both give an empty string, which the callers treat
// alike.
QString fieldOf(const QString& line, QLatin1String field) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(field)) {
        return {};
    }
    return trimmed.mid(field.size()).trimmed();
}

}  // namespace

QList<CaptureDevice> parseSourceList(const QString& listing, const QString& defaultSource) {
    QList<CaptureDevice> devices;
    for (const QString& line : listing.split(u'\n')) {
        // A header line opens a new entry, and the field lines after it fill the last entry until
        // the next header.
        if (line.startsWith(QLatin1String("Source #"))) {
            devices.append(CaptureDevice{});
            continue;
        }
        if (devices.isEmpty()) {
            continue;
        }
        CaptureDevice& device = devices.last();
        // Only the source's own fields, one tab in; properties and ports lie deeper.
        if (!line.startsWith(u'\t') || line.startsWith(QLatin1String("\t\t"))) {
            continue;
        }
        if (const QString name = fieldOf(line, QLatin1String("Name:")); !name.isEmpty()) {
            device.name = name;
            // With no known default, defaultSource is empty and matches nothing, because name is
            // not empty here.
            device.isDefault = name == defaultSource;
        } else if (const QString text = fieldOf(line, QLatin1String("Description:"));
                   !text.isEmpty()) {
            device.description = text;
        } else if (const QString sink = fieldOf(line, QLatin1String("Monitor of Sink:"));
                   !sink.isEmpty()) {
            // A source that is no monitor carries the line too, with "n/a" in place of a sink.
            device.monitor = sink != QLatin1String("n/a");
        }
    }
    // The name is what parec is given as its device, so an entry without one could not be
    // recorded.
    devices.removeIf([](const CaptureDevice& device) { return device.name.isEmpty(); });
    for (CaptureDevice& device : devices) {
        if (device.description.isEmpty()) {
            device.description = device.name;
        }
    }
    return devices;
}

QList<CaptureDevice> captureDevices() {
    const QString listing = askPactl({QStringLiteral("list"), QStringLiteral("sources")});
    // An empty listing covers pactl missing, failing or timing out as well as printing nothing.
    if (!listing.isEmpty()) {
        QString defaultSource;
        for (const QString& line : askPactl({QStringLiteral("info")}).split(u'\n')) {
            if (const QString name = fieldOf(line, QLatin1String("Default Source:"));
                !name.isEmpty()) {
                defaultSource = name;
            }
        }
        return parseSourceList(listing, defaultSource);
    }
    QList<CaptureDevice> devices;
    const QAudioDevice defaultDevice = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        devices.append(CaptureDevice{QString::fromUtf8(input.id()), input.description(), false,
                                     input == defaultDevice});
    }
    return devices;
}

// The first match in list order wins. The pointer leads into the list, so it holds only while that
// list lives unchanged.
const CaptureDevice* findCaptureDevice(const QList<CaptureDevice>& devices, const QString& name) {
    for (const CaptureDevice& device : devices) {
        if (device.name == name || device.description == name) {
            return &device;
        }
    }
    return nullptr;
}

ServerSourceCapture::ServerSourceCapture(QString sourceName, QObject* parent)
    : SampleSource(parent),
      sourceName_(std::move(sourceName)),
      lostInput_(kLostInputToleranceSamples, kLostInputWindowMicroseconds) {
    // The last line parec prints on stderr ends up in the failure message, so it too runs in the C
    // locale.
    process_.setProcessEnvironment(untranslated());
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            &ServerSourceCapture::readAvailable);
    connect(&process_, &QProcess::finished, this, &ServerSourceCapture::processEnded);
}

ServerSourceCapture::~ServerSourceCapture() {
    // Set before the process is stopped: waiting for its end emits finished, and processEnded
    // would otherwise report a failure for a deliberate stop.
    stopping_ = true;
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(kStopMilliseconds)) {
            process_.kill();
            process_.waitForFinished(kStopMilliseconds);
        }
    }
}

bool ServerSourceCapture::start() {
    // s16ne is the host's own byte order, so the bytes can be taken as int16_t samples without
    // swapping.
    process_.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=") + sourceName_, QStringLiteral("--rate=8000"),
                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16ne"),
                    QLatin1String(kRecordLatency), QStringLiteral("--client-name=Tarnview")});
    if (!process_.waitForStarted(kPactlMilliseconds)) {
        return refuseStart(
            QStringLiteral("%1: cannot start parec (%2)").arg(sourceName_, process_.errorString()));
    }
    // Started once parec runs, so the time it took to launch is not part of the times given to the
    // lost-input count.
    clock_.start();
    return true;
}

void ServerSourceCapture::readAvailable() {
    const QByteArray bytes = process_.readAllStandardOutput();
    const std::int64_t lostBefore = lostInput_.lostSamples();
    // Microseconds and samples: 2048 bytes are 1024 samples, or 128 ms at 8000 Hz.
    lostInput_.record(clock_.nsecsElapsed() / 1000, static_cast<std::size_t>(bytes.size()) / 2);
    // The signal carries the counter's current total, not the increase, and is sent only when that
    // total has changed.
    if (lostInput_.lostSamples() != lostBefore) {
        emit inputLost(lostInput_.lostSamples());
    }
    cutter_.push(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                 [this](std::span<const std::int16_t> block) { deliver(block); });
}

void ServerSourceCapture::processEnded() {
    // A live capture has no natural end, so apart from a deliberate stop even exit code 0 counts
    // as a failure.
    if (stopping_) {
        return;
    }
    QString reason = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    // Keeps only the last line. The trim before it matters, since a trailing newline would make
    // that last line empty.
    reason = reason.section(u'\n', -1);
    if (reason.isEmpty()) {
        reason = QStringLiteral("the recording client ended");
    }
    emit failed(QStringLiteral("%1: %2").arg(sourceName_, reason));
}

namespace {

// Qt opens the default input and the inputs it lists itself, with its own lost-input count.
// When the server's default source is a monitor, Qt has no default input at all.
bool qtOffers(const QString& name) {
    if (name.isEmpty()) {
        return !QMediaDevices::defaultAudioInput().isNull();
    }
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.description() == name || QString::fromUtf8(device.id()) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<SampleSource> makeDeviceCapture(const QString& name) {
    // Asking Qt first also avoids running pactl, which can block, for the inputs Qt can open.
    if (qtOffers(name)) {
        return std::make_unique<AudioCapture>(name);
    }
    const QList<CaptureDevice> devices = captureDevices();
    const auto isDefault = [](const CaptureDevice& device) { return device.isDefault; };
    const auto serverDefault = std::find_if(devices.begin(), devices.end(), isDefault);
    const CaptureDevice* device = name.isEmpty()
                                      ? (serverDefault != devices.end() ? &*serverDefault : nullptr)
                                      : findCaptureDevice(devices, name);
    if (device != nullptr) {
        // Passes the source's name even when the user gave its description, because parec is
        // started with the name. The pointer is still good here, as the list lives until the
        // return.
        return std::make_unique<ServerSourceCapture>(device->name);
    }
    return std::make_unique<AudioCapture>(name);
}

bool deviceOffered(const QString& name) {
    // pactl runs only when Qt does not offer the name.
    return qtOffers(name) || findCaptureDevice(captureDevices(), name) != nullptr;
}

}  // namespace tarnview
