// SPDX-License-Identifier: GPL-3.0-or-later
// The sound server's capture sources as the user sees them, monitors of outputs included, and
// capture from any of them through the server's own recording client.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <memory>

#include "sources/live_capture.h"

namespace tarnview {

struct CaptureDevice {
    QString name;          // what --device and the settings file hold
    QString description;   // what the menu shows
    bool monitor = false;  // the monitor of an output: what another program plays
    bool isDefault = false;

    bool operator==(const CaptureDevice&) const = default;
};

inline constexpr char kNoSuitableDeviceText[] = "No suitable device found";
// What the recording client takes for the server's default source, whatever it is.
inline constexpr char kServerDefaultSource[] = "@DEFAULT_SOURCE@";

// What the sound server said when asked for its sources.
struct ServerSources {
    QList<CaptureDevice> devices;
    // Why it could not be asked, in a user's words (its tools missing, no server answering);
    // empty when it answered, even with no source at all.
    QString problem;
};

// The sources the sound server offers, asked with pactl, which PulseAudio and PipeWire both
// answer.
ServerSources serverSources();

// The device whose name or description is `name`; nullptr for none.
const CaptureDevice* findCaptureDevice(const QList<CaptureDevice>& devices, const QString& name);

// "pactl list sources" in the C locale, parsed; exposed for its test.
QList<CaptureDevice> parseSourceList(const QString& listing, const QString& defaultSource);

// Capture through the recording client from the source of that name or description, or from
// the server's default source when the name is empty. Not started yet.
std::unique_ptr<SampleSource> makeServerCapture(const QString& name);

// False only when the sound server answered without a source of that name or description: a
// server that cannot be asked is reported by the capture's start(), in its own words.
bool serverOffers(const QString& name);

// 8000 Hz mono capture from one named source through the sound server's own recording client
// (parec), which opens monitors too. The client runs in a session of its own and is ended by
// us: a Ctrl-C on the terminal or a hangup is ours to handle, and the client's end is only a
// failure when no signal asked us to end as well.
class ServerSourceCapture : public LiveCapture {
    Q_OBJECT

  public:
    explicit ServerSourceCapture(QString sourceName, QObject* parent = nullptr);
    ~ServerSourceCapture() override;

    bool start() override;

  private:
    void readAvailable();
    void processEnded();

    QString sourceName_;
    QProcess process_;
    bool stopping_ = false;
};

}  // namespace tarnview
