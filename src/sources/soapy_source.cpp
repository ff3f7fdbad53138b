// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/soapy_source.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>

#include <QMetaObject>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "sources/library_noise.h"
#include "sources/sdr_devices.h"
#include "sources/sdr_rate.h"

namespace tarnview {

namespace {

constexpr long kReadTimeoutUs = 100000;
// Samples waiting for the owner thread beyond this many seconds are dropped, so that a receiver
// that cannot keep up loses input it is told about instead of memory without end.
constexpr double kMostQueuedSeconds = 2;
// Each read hands over about this much, so the owner is woken some 50 times a second.
constexpr double kChunksPerSecond = 50;
// A device paced by its own clock cannot get far ahead of its rate; one whose stream has broken
// may hand out stale buffers as fast as they are asked for (the audio module does, once its
// sound server has gone), and is stopped before a second of them reaches the receiver. The
// window starts over now and then, so that the device's clock, off from ours by some ppm,
// never adds up to that second.
constexpr double kMostAheadSeconds = 1;
constexpr double kRateWindowSeconds = 10;

using Clock = std::chrono::steady_clock;

struct ReadOutcome {
    enum class Kind { kSamples, kNothingYet, kFailed };
    Kind kind = Kind::kSamples;
    QString failure = {};  // kFailed: why, for the user
};

// The stream's health, from what each read returns: samples coming faster than the device's
// rate, or none for kSdrTimeoutMs, mean it has failed.
class StreamWatch {
  public:
    explicit StreamWatch(double rate) : rate_(rate) {}

    // got: what readStream returned.
    ReadOutcome judge(int got) {
        if (got > 0) {
            return judgeSamples(got);
        }
        if (got == SOAPY_SDR_TIMEOUT || got == SOAPY_SDR_OVERFLOW || got == 0) {
            // An overflow lost samples in the driver; reading on is all there is to do.
            if (Clock::now() - lastData_ < std::chrono::milliseconds(kSdrTimeoutMs)) {
                return {ReadOutcome::Kind::kNothingYet};
            }
            return {ReadOutcome::Kind::kFailed,
                    QStringLiteral("no samples for %1 s (unplugged?)").arg(kSdrTimeoutMs / 1000)};
        }
        return {ReadOutcome::Kind::kFailed, QStringLiteral("the device stopped streaming (%1)")
                                                .arg(QString::fromLatin1(SoapySDR::errToStr(got)))};
    }

  private:
    ReadOutcome judgeSamples(int got) {
        lastData_ = Clock::now();
        windowSamples_ += got;
        const std::chrono::duration<double> window = lastData_ - windowStart_;
        if (windowSamples_ > rate_ * (window.count() + kMostAheadSeconds)) {
            return {ReadOutcome::Kind::kFailed,
                    QStringLiteral("the device gives samples faster than its rate: its stream "
                                   "has broken (unplugged?)")};
        }
        if (window.count() >= kRateWindowSeconds) {
            windowStart_ = lastData_;
            windowSamples_ = 0;
        }
        return {ReadOutcome::Kind::kSamples};
    }

    double rate_;
    Clock::time_point lastData_ = Clock::now();
    Clock::time_point windowStart_ = lastData_;
    double windowSamples_ = 0;
};

// SoapySDR and its modules print to standard error by default; their messages go where Qt's
// go, shown with --verbose, so that a failure is the program's own one line.
void routeSoapyLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        SoapySDR::registerLogHandler(
            [](const SoapySDRLogLevel, const char* message) { qDebug("SoapySDR: %s", message); });
    });
}

}  // namespace

bool sdrSupportBuilt() {
    return true;
}

std::vector<SdrDevice> findSdrDevices() {
    routeSoapyLog();
    std::vector<SdrDevice> devices;
    std::vector<SoapySDR::Kwargs> attached;
    {
        const LibraryNoise quiet;
        attached = SoapySDR::Device::enumerate();
    }
    for (const SoapySDR::Kwargs& found : attached) {
        const auto value = [&found](const char* key) {
            const auto at = found.find(key);
            return at == found.end() ? QString() : QString::fromStdString(at->second);
        };
        SdrDevice device{value("driver"), value("label"), value("serial"), {}};
        // The driver and the serial pick one device out of several alike; without a serial,
        // what the driver gave picks it, less the label, which is for people.
        SoapySDR::Kwargs picks = found;
        picks.erase("label");
        if (!device.serial.isEmpty()) {
            picks = {{"driver", found.at("driver")}, {"serial", found.at("serial")}};
        }
        device.arguments = QString::fromStdString(SoapySDR::KwargsToString(picks));
        devices.push_back(std::move(device));
    }
    return devices;
}

std::unique_ptr<RadioSource> makeSdrSource(const QString& arguments, const RadioTuning& tuning,
                                           QString*) {
    return std::make_unique<SoapySource>(arguments, tuning);
}

SoapySource::SoapySource(QString arguments, RadioTuning tuning, QObject* parent)
    : RadioSource(std::move(tuning), parent), arguments_(std::move(arguments)) {}

SoapySource::~SoapySource() {
    stopping_ = true;
    if (reader_.joinable()) {
        reader_.join();
    }
    if (device_ != nullptr) {
        // A device unplugged mid-run may refuse these; it is going away all the same.
        try {
            if (stream_ != nullptr) {
                device_->deactivateStream(stream_);
                device_->closeStream(stream_);
            }
            SoapySDR::Device::unmake(device_);
        } catch (const std::exception& error) {
            qDebug("SoapySDR: closing %s: %s", qPrintable(arguments_), error.what());
        }
    }
}

QString SoapySource::named(const QString& text) const {
    return QStringLiteral("SoapySDR %1: %2").arg(arguments_, text);
}

bool SoapySource::start() {
    routeSoapyLog();
    try {
        const LibraryNoise quiet;
        device_ = SoapySDR::Device::make(arguments_.toStdString());
    } catch (const std::exception& error) {
        const std::string what = error.what();
        return refuseStart(named(
            what.find("no match") != std::string::npos
                ? QStringLiteral("no such device (tarnview-cli list-sdr "
                                 "lists those attached)")
                : QStringLiteral("cannot open the device (%1)").arg(QString::fromStdString(what))));
    }
    try {
        const LibraryNoise quiet;
        open();
    } catch (const std::exception& error) {
        return refuseStart(named(QString::fromUtf8(error.what())));
    }
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void SoapySource::open() {
    constexpr int kRx = SOAPY_SDR_RX;
    std::vector<RateRange> offered;
    for (const SoapySDR::Range& range : device_->getSampleRateRange(kRx, 0)) {
        offered.push_back({range.minimum(), range.maximum()});
    }
    const double rate = chooseRadioRate(offered);
    if (rate <= 0) {
        throw std::runtime_error("the device offers no sample rate");
    }
    device_->setSampleRate(kRx, 0, rate);
    const RadioTuning& wanted = tuning();
    if (!wanted.antenna.isEmpty()) {
        const std::vector<std::string> antennas = device_->listAntennas(kRx, 0);
        const std::string antenna = wanted.antenna.toStdString();
        if (std::find(antennas.begin(), antennas.end(), antenna) == antennas.end()) {
            QStringList names;
            for (const std::string& name : antennas) {
                names << QString::fromStdString(name);
            }
            throw std::runtime_error("no antenna " + antenna + " (it has " +
                                     names.join(u", ").toStdString() + ")");
        }
        device_->setAntenna(kRx, 0, antenna);
    }
    const bool gainModes = device_->hasGainMode(kRx, 0);
    if (wanted.gainDb) {
        if (gainModes) {
            device_->setGainMode(kRx, 0, false);
        }
        device_->setGain(kRx, 0, *wanted.gainDb);
    } else if (gainModes) {
        device_->setGainMode(kRx, 0, true);
    }
    const double centre = deviceCentreFor(wanted, rate);
    double tuneTo = centre;
    if (wanted.ppm != 0) {
        if (device_->hasFrequencyCorrection(kRx, 0)) {
            device_->setFrequencyCorrection(kRx, 0, wanted.ppm);
        } else {
            // A crystal running ppm fast puts every frequency that much high: ask for less.
            tuneTo = centre / (1 + wanted.ppm * 1e-6);
        }
    }
    device_->setFrequency(kRx, 0, tuneTo);
    beginFrontEnd(centre, device_->getSampleRate(kRx, 0));

    const SoapySDR::Kwargs streamArguments = SoapySDR::KwargsFromString(arguments_.toStdString());
    stream_ = device_->setupStream(kRx, SOAPY_SDR_CF32, {0}, streamArguments);
    chunkSamples_ = std::max(device_->getStreamMTU(stream_),
                             static_cast<std::size_t>(sampleRate() / kChunksPerSecond));
    const int status = device_->activateStream(stream_);
    if (status != 0) {
        throw std::runtime_error(std::string("the device did not start streaming (") +
                                 SoapySDR::errToStr(status) + ")");
    }
}

void SoapySource::readLoop() {
    const auto mostQueued =
        static_cast<std::size_t>(kMostQueuedSeconds * sampleRate() / double(chunkSamples_)) + 1;
    StreamWatch watch(sampleRate());
    Chunk chunk;
    while (!stopping_) {
        if (chunk.samples.size() != chunkSamples_) {
            takeSpare(chunk);
        }
        void* buffers[] = {chunk.samples.data()};
        int flags = 0;
        long long timeNs = 0;
        const int got =
            device_->readStream(stream_, buffers, chunkSamples_, flags, timeNs, kReadTimeoutUs);
        const ReadOutcome outcome = watch.judge(got);
        if (outcome.kind == ReadOutcome::Kind::kNothingYet) {
            continue;
        }
        if (got > 0) {
            chunk.count = static_cast<std::size_t>(got);
        }
        handOver(chunk, outcome.failure, mostQueued);
        if (outcome.kind == ReadOutcome::Kind::kFailed) {
            return;
        }
    }
}

void SoapySource::takeSpare(Chunk& chunk) {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) {
        chunk.samples.resize(chunkSamples_);
    } else {
        chunk = std::move(spare_.back());
        spare_.pop_back();
    }
}

void SoapySource::handOver(Chunk& chunk, const QString& failure, std::size_t mostQueued) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        if (!failure.isEmpty()) {
            readFailure_ = failure;
        } else if (full_.size() >= mostQueued) {
            droppedSamples_ += static_cast<std::int64_t>(chunk.count);
        } else {
            full_.push_back(std::move(chunk));
            chunk = Chunk{};
        }
        post = !takePosted_;
        takePosted_ = true;
    }
    if (post) {
        QMetaObject::invokeMethod(this, &SoapySource::takeChunks, Qt::QueuedConnection);
    }
}

void SoapySource::takeChunks() {
    QString failure;
    std::int64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        std::swap(taking_, full_);
        takePosted_ = false;
        failure = readFailure_;
        dropped = droppedSamples_;
    }
    if (failed_) {
        return;
    }
    for (const Chunk& chunk : taking_) {
        takeIq(std::span<const std::complex<float>>(chunk.samples.data(), chunk.count));
    }
    {
        std::lock_guard lock(mutex_);
        for (Chunk& chunk : taking_) {
            spare_.push_back(std::move(chunk));
        }
    }
    taking_.clear();
    if (dropped > droppedTold_) {
        droppedTold_ = dropped;
        emit inputLost(static_cast<qint64>(static_cast<double>(dropped) * 8000 / sampleRate()));
    }
    if (!failure.isEmpty()) {
        failed_ = true;
        emit failed(named(failure));
    }
}

}  // namespace tarnview
