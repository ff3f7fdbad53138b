// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/sound_server.h"

#include <unistd.h>

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include "storage/interruption.h"

namespace tarnview {
namespace {

constexpr int kPactlMilliseconds = 3000;
constexpr int kStopMilliseconds = 1000;
// A stop of the whole service signals every process of it at once, and the recording client
// may end before our own handler has run: its end counts as a failure only when no signal has
// reached us this long after it.
constexpr int kClientEndGraceMilliseconds = 1000;
// The recording client's own buffer: one capture block, so that blocks come as evenly as Qt's.
constexpr char kRecordLatency[] = "--latency-msec=128";
constexpr char kToolsPackage[] = "pulseaudio-utils";

// pactl's words are translated; its answers are parsed in the C locale.
QProcessEnvironment untranslated() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

// Our helpers get a session of their own: otherwise a Ctrl-C on the terminal or its hangup
// reaches them too, and one that dies before we have noticed the signal looks like a broken
// server. We end them ourselves.
void runApart(QProcess& process) {
    process.setProcessEnvironment(untranslated());
    process.setChildProcessModifier([] { ::setsid(); });
}

QString notInstalled(const char* tool) {
    return QStringLiteral("%1 is not installed (package %2)")
        .arg(QLatin1String(tool), QLatin1String(kToolsPackage));
}

struct PactlAnswer {
    QString output;
    QString problem;  // empty when pactl answered
};

// Standard output of pactl with these arguments, or why there is none.
PactlAnswer askPactl(const QStringList& arguments) {
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        return {{}, notInstalled("pactl")};
    }
    QProcess pactl;
    runApart(pactl);
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForStarted(kPactlMilliseconds)) {
        return {{}, QStringLiteral("cannot run pactl (%1)").arg(pactl.errorString())};
    }
    if (!pactl.waitForFinished(kPactlMilliseconds)) {
        pactl.kill();
        pactl.waitForFinished(kPactlMilliseconds);
        return {{},
                QStringLiteral("the sound server did not answer within %1 s")
                    .arg(kPactlMilliseconds / 1000)};
    }
    if (pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        const QString said =
            QString::fromLocal8Bit(pactl.readAllStandardError()).trimmed().section(u'\n', -1);
        return {{},
                QStringLiteral("no sound server answered (%1); is PulseAudio or PipeWire running?")
                    .arg(said.isEmpty() ? QStringLiteral("pactl failed")
                                        : QStringLiteral("pactl: ") + said)};
    }
    return {QString::fromUtf8(pactl.readAllStandardOutput()), {}};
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

ServerSources serverSources() {
    const PactlAnswer info = askPactl({QStringLiteral("info")});
    if (!info.problem.isEmpty()) {
        return {{}, info.problem};
    }
    const PactlAnswer listing = askPactl({QStringLiteral("list"), QStringLiteral("sources")});
    if (!listing.problem.isEmpty()) {
        return {{}, listing.problem};
    }
    QString defaultSource;
    for (const QString& line : info.output.split(u'\n')) {
        if (const QString name = fieldOf(line, QLatin1String("Default Source:")); !name.isEmpty()) {
            defaultSource = name;
        }
    }
    return {parseSourceList(listing.output, defaultSource), {}};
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
    runApart(process_);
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
    const ServerSources server = serverSources();
    if (!server.problem.isEmpty()) {
        return refuseStart(server.problem);
    }
    // A server without a source has no device, in the words the window uses for that.
    if (server.devices.isEmpty()) {
        return refuseStart(QString::fromLatin1(kNoSuitableDeviceText));
    }
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        return refuseStart(notInstalled("parec"));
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
    if (stopping_ || interruptionRequested()) {
        return;
    }
    QString reason =
        QString::fromLocal8Bit(process_.readAllStandardError()).trimmed().section(u'\n', -1);
    if (reason.isEmpty()) {
        reason = QStringLiteral("the recording client ended");
    }
    QTimer::singleShot(kClientEndGraceMilliseconds, this, [this, reason] {
        if (!stopping_ && !interruptionRequested()) {
            emit failed(QStringLiteral("%1: %2").arg(sourceName_, reason));
        }
    });
}

std::unique_ptr<SampleSource> makeServerCapture(const QString& name) {
    if (name.isEmpty()) {
        return std::make_unique<ServerSourceCapture>(QString::fromLatin1(kServerDefaultSource));
    }
    const QList<CaptureDevice> devices = serverSources().devices;
    const CaptureDevice* device = findCaptureDevice(devices, name);
    return std::make_unique<ServerSourceCapture>(device != nullptr ? device->name : name);
}

bool serverOffers(const QString& name) {
    const ServerSources server = serverSources();
    return !server.problem.isEmpty() || findCaptureDevice(server.devices, name) != nullptr;
}

}  // namespace tarnview
