#include "sources/sound_server.h"

#include <QProcessEnvironment>

namespace tarnview {
namespace {

constexpr int kPactlMilliseconds = 3000;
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
    if (!pactl.waitForFinished(kPactlMilliseconds) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0) {
        pactl.kill();
        pactl.waitForFinished(kPactlMilliseconds);
        return {};
    }
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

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
            device.isDefault = name == defaultSource;
        } else if (const QString text = fieldOf(line, QLatin1String("Description:"));
                   !text.isEmpty()) {
            device.description = text;
        } else if (const QString sink = fieldOf(line, QLatin1String("Monitor of Sink:"));
                   !sink.isEmpty()) {
            device.monitor = sink != QLatin1String("n/a");
        }
    }
    devices.removeIf([](const CaptureDevice& device) { return device.name.isEmpty(); });
    for (CaptureDevice& device : devices) {
        if (device.description.isEmpty()) {
            device.description = device.name;
        }
    }
    return devices;
}

QList<CaptureDevice> serverCaptureDevices() {
    const QString listing = askPactl({QStringLiteral("list"), QStringLiteral("sources")});
    if (listing.isEmpty()) {
        return {};
    }
    QString defaultSource;
    for (const QString& line : askPactl({QStringLiteral("info")}).split(u'\n')) {
        if (const QString name = fieldOf(line, QLatin1String("Default Source:")); !name.isEmpty()) {
            defaultSource = name;
        }
    }
    return parseSourceList(listing, defaultSource);
}

const CaptureDevice* findCaptureDevice(const QList<CaptureDevice>& devices, const QString& name) {
    for (const CaptureDevice& device : devices) {
        if (device.name == name || device.description == name) {
            return &device;
        }
    }
    return nullptr;
}

ServerSourceCapture::ServerSourceCapture(QString sourceName, QObject* parent)
    : LiveCapture(parent), sourceName_(std::move(sourceName)) {
    process_.setProcessEnvironment(untranslated());
    connect(&process_, &QProcess::readyReadStandardOutput, this,
            &ServerSourceCapture::readAvailable);
    connect(&process_, &QProcess::finished, this, &ServerSourceCapture::processEnded);
}

ServerSourceCapture::~ServerSourceCapture() {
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
    // Without a server to ask there is no device, in the words the window uses for that.
    if (serverCaptureDevices().isEmpty()) {
        return refuseStart(QString::fromLatin1(kNoSuitableDeviceText));
    }
    process_.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=") + sourceName_, QStringLiteral("--rate=8000"),
                    QStringLiteral("--channels=1"), QStringLiteral("--format=s16ne"),
                    QLatin1String(kRecordLatency), QStringLiteral("--client-name=Tarnview")});
    if (!process_.waitForStarted(kPactlMilliseconds)) {
        return refuseStart(
            QStringLiteral("%1: cannot start parec (%2)").arg(sourceName_, process_.errorString()));
    }
    startClock();
    return true;
}

void ServerSourceCapture::readAvailable() {
    const QByteArray bytes = process_.readAllStandardOutput();
    takeCaptured(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void ServerSourceCapture::processEnded() {
    if (stopping_) {
        return;
    }
    QString reason = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    reason = reason.section(u'\n', -1);
    if (reason.isEmpty()) {
        reason = QStringLiteral("the recording client ended");
    }
    emit failed(QStringLiteral("%1: %2").arg(sourceName_, reason));
}

std::unique_ptr<SampleSource> makeServerCapture(const QString& name) {
    if (name.isEmpty()) {
        return std::make_unique<ServerSourceCapture>(QString::fromLatin1(kServerDefaultSource));
    }
    const QList<CaptureDevice> devices = serverCaptureDevices();
    const CaptureDevice* device = findCaptureDevice(devices, name);
    return std::make_unique<ServerSourceCapture>(device != nullptr ? device->name : name);
}

bool serverOffers(const QString& name) {
    return findCaptureDevice(serverCaptureDevices(), name) != nullptr;
}

}  // namespace tarnview
