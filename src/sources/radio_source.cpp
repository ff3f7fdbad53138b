// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/radio_source.h"

#include <QMetaMethod>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tarnview {

namespace {

// The DC spike and the slow wander of the device's offset spread a little around the centre.
constexpr double kDcGuardHz = 1000;
// The outer tenth of the span is where the device's own anti-alias filter rolls off.
constexpr double kUsableSpanFraction = 0.8;

}  // namespace

double deviceCentreFor(const RadioTuning& tuning, double sampleRate) {
    const double offset = std::min(kRadioTuningOffsetHz, sampleRate / 4);
    // The lower sideband lies below its dial, so the device goes above it; an AM carrier has
    // both sidebands, and either side will do.
    return tuning.sideband == Sideband::kLower ? tuning.dialHz + offset : tuning.dialHz - offset;
}

RadioSource::RadioSource(RadioTuning tuning, QObject* parent)
    : SampleSource(parent), tuning_(std::move(tuning)) {}

RadioSource::~RadioSource() = default;

bool RadioSource::setDial(double dialHz, Sideband sideband) {
    if (sampleRate_ <= 0) {
        return false;
    }
    const auto [low, high] = channelEdges(sideband);
    const double offset = dialHz - centreHz_;
    const double edge = sampleRate_ / 2 * kUsableSpanFraction;
    const bool inSpan = offset + low > -edge && offset + high < edge;
    const bool clearOfDc = offset + low > kDcGuardHz || offset + high < -kDcGuardHz;
    if (!inSpan || !clearOfDc) {
        return false;
    }
    try {
        frontEnd_->retune(offset, sideband);
    } catch (const std::invalid_argument&) {
        return false;  // the front end keeps a wider margin at the edge than the span check
    }
    tuning_.dialHz = dialHz;
    tuning_.sideband = sideband;
    return true;
}

void RadioSource::beginFrontEnd(double centreHz, double sampleRate) {
    frontEnd_.emplace(IqTuning{sampleRate, tuning_.dialHz - centreHz, tuning_.sideband});
    centreHz_ = centreHz;
    sampleRate_ = sampleRate;
    samplesSinceSpectrum_ = 0;
}

void RadioSource::takeIq(std::span<const std::complex<float>> samples) {
    if (!frontEnd_ || samples.empty()) {
        return;
    }
    offerSpectrum(samples);
    audio_.clear();
    frontEnd_->process(samples, audio_);
    cutter_.push(std::span(reinterpret_cast<const char*>(audio_.data()), 2 * audio_.size()),
                 [this](std::span<const std::int16_t> block) { deliver(block); });
}

void RadioSource::offerSpectrum(std::span<const std::complex<float>> samples) {
    const double interval = sampleRate_ / kSpectrumBlocksPerSecond;
    samplesSinceSpectrum_ += static_cast<double>(samples.size());
    if (samplesSinceSpectrum_ < interval) {
        return;
    }
    // The remainder carries, so that reads of any size give the same rate; a read longer than
    // the interval gives one offer, never a burst.
    samplesSinceSpectrum_ -= interval;
    if (samplesSinceSpectrum_ >= interval) {
        samplesSinceSpectrum_ = 0;
    }
    // Only when someone listens: the copy is the one allocation on this path.
    if (!isSignalConnected(QMetaMethod::fromSignal(&RadioSource::iqBlock))) {
        return;
    }
    const std::size_t count = std::min(samples.size(), kSpectrumBlockSamples);
    auto block = std::make_shared<const std::vector<std::complex<float>>>(
        samples.end() - static_cast<std::ptrdiff_t>(count), samples.end());
    emit iqBlock(std::move(block), centreHz_, sampleRate_);
}

}  // namespace tarnview
