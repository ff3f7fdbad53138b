// SPDX-License-Identifier: GPL-3.0-or-later
// A radio attached to this computer, through SoapySDR: a thread of its own waits on the device
// and hands complex samples to the thread that owns the source, which runs the front end.
#pragma once

#include <QString>
#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sources/radio_source.h"

namespace SoapySDR {
class Device;
class Stream;
}  // namespace SoapySDR

namespace tarnview {

// A device that delivers nothing for this long has failed (unplugged, or its driver stuck).
inline constexpr int kSdrTimeoutMs = 5000;

class SoapySource : public RadioSource {
    Q_OBJECT

  public:
    // arguments: SoapySDR's "key=value,..." naming the device; they also go to the stream, so
    // stream settings (the audio module's chan=stereo_iq) are given in the same text.
    SoapySource(QString arguments, RadioTuning tuning, QObject* parent = nullptr);
    ~SoapySource() override;

    // Opens, tunes and starts the device. False, with errorText() naming it and the reason,
    // when there is no such device, it cannot be opened or refuses a setting.
    bool start() override;

  private:
    struct Chunk {
        std::vector<std::complex<float>> samples;
        std::size_t count = 0;
    };

    void open();
    void readLoop();
    // Makes the chunk chunkSamples_ long, taking one the owner has handed back if there is one.
    void takeSpare(Chunk& chunk);
    // The chunk, or the failure, to the owner thread; the chunk is dropped, and counted, when
    // the owner is too far behind.
    void handOver(Chunk& chunk, const QString& failure, std::size_t mostQueued);
    void takeChunks();
    QString named(const QString& text) const;

    QString arguments_;
    SoapySDR::Device* device_ = nullptr;
    SoapySDR::Stream* stream_ = nullptr;
    std::size_t chunkSamples_ = 0;
    std::thread reader_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_;  // guards what follows, shared with the reading thread
    std::vector<Chunk> full_;
    std::vector<Chunk> spare_;
    bool takePosted_ = false;
    QString readFailure_;
    std::int64_t droppedSamples_ = 0;

    std::vector<Chunk> taking_;  // the owner's, swapped with full_
    std::int64_t droppedTold_ = 0;
    bool failed_ = false;
};

}  // namespace tarnview
