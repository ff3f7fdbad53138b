#include "cli/audio_playback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "storage/interruption.h"

namespace tarnview::cli {

namespace {

constexpr int kInterruptionCheckMilliseconds = 50;

// Makes packets only as fast as the sound card takes them, so a long transmission needs no
// more memory than one packet.
class TransmissionDevice : public QIODevice {
  public:
    explicit TransmissionDevice(const PacketSource& source)
        : source_(source), packet_(kSamplesPerPacket) {}

    bool isSequential() const override { return true; }
    bool finished() const { return finished_; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 written = 0;
        while (written < maxSize) {
            if (offset_ == packetBytes()) {
                if (finished_ || !source_(std::span<std::int16_t, kSamplesPerPacket>(
                                     packet_.data(), kSamplesPerPacket))) {
                    finished_ = true;
                    break;
                }
                offset_ = 0;
            }
            const qint64 count = std::min(maxSize - written, packetBytes() - offset_);
            std::memcpy(data + written, reinterpret_cast<const char*>(packet_.data()) + offset_,
                        static_cast<std::size_t>(count));
            offset_ += count;
            written += count;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    static constexpr qint64 packetBytes() { return kSamplesPerPacket * 2; }

    const PacketSource& source_;
    std::vector<std::int16_t> packet_;
    qint64 offset_ = packetBytes();
    bool finished_ = false;
};

QAudioDevice findOutput(const std::string& name) {
    if (name.empty()) {
        return QMediaDevices::defaultAudioOutput();
    }
    const QString wanted = QString::fromStdString(name);
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
        if (device.description() == wanted || QString::fromUtf8(device.id()) == wanted) {
            return device;
        }
    }
    throw CommandError("output device '" + name + "' not found");
}

}  // namespace

void playPackets(const PacketSource& source, const std::string& deviceName) {
    int argc = 1;
    char programName[] = "tarnview-cli";
    char* argv[] = {programName, nullptr};
    QCoreApplication application(argc, argv);

    const QAudioDevice device = findOutput(deviceName);
    if (device.isNull()) {
        throw CommandError("no audio output device found");
    }
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        throw CommandError(device.description().toStdString() +
                           ": cannot play 16-bit mono 8000 Hz audio");
    }

    TransmissionDevice transmission(source);
    transmission.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        // Idle: the device has played everything it was given and asks for more.
        if (state == QAudio::StoppedState ||
            (state == QAudio::IdleState && transmission.finished())) {
            loop.quit();
        }
    });
    // The sound card may hold seconds of audio; an interruption stops it now, not then.
    QTimer interruptionCheck;
    QObject::connect(&interruptionCheck, &QTimer::timeout, &loop, [&loop] {
        if (tarnview::interruptionRequested()) {
            loop.quit();
        }
    });
    interruptionCheck.start(kInterruptionCheckMilliseconds);
    sink.start(&transmission);
    if (sink.error() != QAudio::NoError) {
        throw CommandError(device.description().toStdString() + ": cannot start playing");
    }
    loop.exec();
    const QAudio::Error error = sink.error();
    sink.stop();
    if (error != QAudio::NoError && error != QAudio::UnderrunError) {
        throw CommandError(device.description().toStdString() + ": playing failed");
    }
}

}  // namespace tarnview::cli
