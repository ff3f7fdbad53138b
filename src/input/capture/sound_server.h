// The sound server's capture sources as the user sees them, monitors of outputs included, and
// capture from a source Qt's audio layer does not offer (Qt leaves out every monitor).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <memory>

#include "input/capture/block_cutter.h"
#include "input/capture/lost_input_counter.h"
#include "input/capture/sample_source.h"

namespace tarnview {

struct CaptureDevice {
    QString name;          // what --device and the settings file hold
    QString description;   // what the menu shows
    bool monitor = false;  // the monitor of an output: what another program plays
    bool isDefault = false;

    bool operator==(const CaptureDevice&) const = default;
};

// The sources the sound server offers: asked with pactl, which PulseAudio and PipeWire both
// answer; without it, the inputs Qt knows. Empty when there is no sound server.
QList<CaptureDevice> captureDevices();

// The device whose name or description is `name`; nullptr for none.
const CaptureDevice* findCaptureDevice(const QList<CaptureDevice>& devices, const QString& name);

// "pactl list sources" in the C locale, parsed; exposed for its test.
QList<CaptureDevice> parseSourceList(const QString& listing, const QString& defaultSource);

// Capture from the source of that name or description (empty: the sound server's default),
// through Qt where Qt offers it and through the sound server's own client otherwise (monitors,
// and a default source that is a monitor). A name nobody offers gives Qt's capture, which says
// so in the words it uses for every device it cannot open when it is started.
std::unique_ptr<SampleSource> makeDeviceCapture(const QString& name);

// Whether Qt or the sound server offers a source of that name or description.
bool deviceOffered(const QString& name);

// 8000 Hz mono capture from one named source, through the sound server's own recording client
// (parec), for the sources Qt cannot open.
class ServerSourceCapture : public SampleSource {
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
    BlockCutter cutter_;
    QElapsedTimer clock_;
    LostInputCounter lostInput_;
    bool stopping_ = false;
};

}  // namespace tarnview
