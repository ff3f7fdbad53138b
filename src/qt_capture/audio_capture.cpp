// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_capture/audio_capture.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QIODevice>
#include <QMediaDevices>

#include "core/constants.h"
#include "sources/sound_server.h"

namespace tarnview {
namespace {

// Opens an audio input through Qt and passes its samples on. start() looks the device up by name,
// requires it to take the one format used here, opens it and only then connects the signals. From
// there readyRead drives readAvailable(), which drains the bytes into takeCaptured(), while
// stateChanged drives handleStateChange(), which turns a stop with an error into the failed
// signal. Both handlers use source_ or input_ unchecked, so they depend on a successful start().
QAudioFormat captureFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The default input stands for "the first input device"; the server decides which it is.
QAudioDevice findInputDevice(const QString& name) {
    if (name.isEmpty()) {
        return QMediaDevices::defaultAudioInput();
    }
    // The first match in Qt's order wins, so of two inputs with the same description only the
    // first can be reached by it; the id tells them apart.
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.description() == name || QString::fromUtf8(device.id()) == name) {
            return device;
        }
    }
    // A null device, which start() recognises by isNull().
    return {};
}

}  // namespace

QString captureErrorText(QAudio::Error error) {
    switch (error) {
        case QAudio::NoError:
            return {};
        case QAudio::OpenError:
            return QStringLiteral("An error occurred opening the audio device");
        case QAudio::IOError:
            return QStringLiteral("An error occurred during read/write of audio device");
        case QAudio::UnderrunError:
            return QStringLiteral(
                "Audio data is not being fed to the audio device at a fast enough rate");
        // Leaves the switch for the text below, which also covers a value outside the enumeration.
        case QAudio::FatalError:
            break;
    }
    return QStringLiteral(
        "A non-recoverable error has occurred, the audio device is not usable at this time");
}

AudioCapture::AudioCapture(QString deviceName, QObject* parent)
    : LiveCapture(parent), deviceName_(std::move(deviceName)) {}

// Defined here because the header only forward-declares QAudioSource, and unique_ptr needs the
// complete type to delete it.
AudioCapture::~AudioCapture() = default;

bool AudioCapture::start() {
    const QAudioDevice device = findInputDevice(deviceName_);
    const QAudioFormat format = captureFormat();
    if (device.isNull() || !device.isFormatSupported(format)) {
        return refuseStart(QString::fromLatin1(kNoSuitableDeviceText));
    }
    source_ = std::make_unique<QAudioSource>(device, format);
    // Has to come before start(): Qt ignores a buffer size set later.
    source_->setBufferSize(kCaptureBufferBytes);
    // The returned device belongs to source_, so input_ is only borrowed and must never outlive
    // it.
    input_ = source_->start();
    if (input_ == nullptr || source_->error() != QAudio::NoError) {
        source_.reset();
        input_ = nullptr;
        return refuseStart(QString::fromLatin1(kNoSuitableDeviceText));
    }
    startClock();
    // Connected after the error check, so a state change during a failed opening is not reported a
    // second time through failed.
    connect(input_, &QIODevice::readyRead, this, &AudioCapture::readAvailable);
    connect(source_.get(), &QAudioSource::stateChanged, this, &AudioCapture::handleStateChange);
    return true;
}

void AudioCapture::readAvailable() {
    const QByteArray bytes = input_->readAll();
    takeCaptured(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void AudioCapture::handleStateChange(QAudio::State state) {
    // A stop without an error is an ordinary end. failed_ keeps a later state change from
    // reporting the failure again.
    if (failed_ || state != QAudio::StoppedState || source_->error() == QAudio::NoError) {
        return;
    }
    failed_ = true;
    emit failed(captureErrorText(source_->error()));
}

}  // namespace tarnview
