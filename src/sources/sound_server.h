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

// The sources the sound server offers, asked with pactl, which PulseAudio and PipeWire both
// answer. Empty when there is no sound server.
QList<CaptureDevice> serverCaptureDevices();

// The device whose name or description is `name`; nullptr for none.
const CaptureDevice* findCaptureDevice(const QList<CaptureDevice>& devices, const QString& name);

// "pactl list sources" in the C locale, parsed; exposed for its test.
QList<CaptureDevice> parseSourceList(const QString& listing, const QString& defaultSource);

// Capture through the recording client from the source of that name or description, or from
// the server's default source when the name is empty. Not started yet.
std::unique_ptr<SampleSource> makeServerCapture(const QString& name);

// Whether the sound server offers a source of that name or description.
bool serverOffers(const QString& name);

// 8000 Hz mono capture from one named source through the sound server's own recording client
// (parec), which opens monitors too.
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
