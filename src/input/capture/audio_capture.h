// Live capture from the sound server: mono 16-bit PCM at 8000 Hz, fed on in 1024-sample blocks.
#pragma once

#include <QAudio>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <memory>

#include "input/capture/block_cutter.h"
#include "input/capture/lost_input_counter.h"
#include "input/capture/sample_source.h"

class QAudioSource;
class QIODevice;

namespace tarnview {

inline constexpr char kNoSuitableDeviceText[] = "No suitable device found";
// Eight buffers of 2048 bytes: 1.024 s of audio may wait while the window thread is busy.
inline constexpr int kCaptureBufferBytes = 8 * 2048;
// The sound server hands the buffer over whole, so delivery latency moves by up to a buffer
// (1.024 s) without anything lost; only more than one and a half buffers missing counts.
inline constexpr std::int64_t kLostInputToleranceSamples = 3 * kCaptureBufferBytes / 4;
inline constexpr std::int64_t kLostInputWindowMicroseconds = 4'000'000;

class AudioCapture : public SampleSource {
    Q_OBJECT

  public:
    // deviceName empty: the sound server's default input. Otherwise a device whose description
    // or id equals the name.
    explicit AudioCapture(QString deviceName = {}, QObject* parent = nullptr);
    ~AudioCapture() override;

    bool start() override;

  private:
    void readAvailable();
    void handleStateChange(QAudio::State state);

    QString deviceName_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    BlockCutter cutter_;
    QElapsedTimer clock_;
    LostInputCounter lostInput_{kLostInputToleranceSamples, kLostInputWindowMicroseconds};
    bool failed_ = false;
};

// What a capture error means, in words; Qt reports only the error code.
QString captureErrorText(QAudio::Error error);

}  // namespace tarnview
