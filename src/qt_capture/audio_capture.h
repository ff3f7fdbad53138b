// SPDX-License-Identifier: GPL-3.0-or-later
// Live capture from the sound server: mono 16-bit PCM at 8000 Hz, fed on in 1024-sample blocks.
#pragma once

#include <QAudio>
#include <QString>
#include <memory>

#include "sources/live_capture.h"

class QAudioSource;
class QIODevice;

namespace tarnview {

class AudioCapture : public LiveCapture {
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
    bool failed_ = false;
};

// What a capture error means, in words; Qt reports only the error code.
QString captureErrorText(QAudio::Error error);

}  // namespace tarnview
