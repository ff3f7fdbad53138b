// Live capture from the sound server: mono 16-bit PCM at 8000 Hz, fed on in 1024-sample blocks.
#pragma once

#include <QAudio>
#include <QAudioDevice>
#include <QString>
#include <QStringList>
#include <memory>

#include "input/capture/block_cutter.h"
#include "input/capture/sample_source.h"

class QAudioSource;
class QIODevice;

namespace tarnview {

inline constexpr char kNoSuitableDeviceText[] = "No suitable device found";
// Eight buffers of 2048 bytes: 1.024 s of audio may wait while the window thread is busy.
inline constexpr int kCaptureBufferBytes = 8 * 2048;

class AudioCapture : public SampleSource {
    Q_OBJECT

  public:
    // deviceName empty: the sound server's default input. Otherwise a device whose description
    // or id equals the name.
    explicit AudioCapture(QString deviceName = {}, QObject* parent = nullptr);
    ~AudioCapture() override;

    bool start() override;

    // One line per input device, "id<TAB>description", the default one marked with " (default)".
    static QStringList inputDeviceList();

  private:
    void readAvailable();
    void handleStateChange(QAudio::State state);

    QString deviceName_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    BlockCutter cutter_;
    bool failed_ = false;
};

// What a capture error means, in words; Qt reports only the error code.
QString captureErrorText(QAudio::Error error);

}  // namespace tarnview
