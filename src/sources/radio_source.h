// SPDX-License-Identifier: GPL-3.0-or-later
// What every radio input shares: the device is tuned a little away from the dial, its complex
// samples go through the IQ front end to the receiver's 8000 Hz blocks, and now and then a
// stretch of the raw samples is offered to whoever draws the spectrum.
#pragma once

#include <QString>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "iq/iq_front_end.h"
#include "sources/block_cutter.h"
#include "sources/input_choice.h"
#include "sources/sample_source.h"

namespace tarnview {

// The channel runs from 300 to 2700 Hz above (or below) the dial; the device's own DC spike and
// the mirror its IQ imbalance makes must fall well clear of it, so the device is tuned this far
// below the dial for the upper sideband and above it for the lower one, or a quarter of the
// span where the span is narrower (a sound card's 48 kHz).
inline constexpr double kRadioTuningOffsetHz = 30000;
// Raw samples offered for a spectrum at most this often, and this many at a time.
inline constexpr double kSpectrumBlocksPerSecond = 20;
inline constexpr std::size_t kSpectrumBlockSamples = 4096;

// Where the device should be tuned for this dial at this complex sample rate: away from the
// dial on the side opposite the channel.
double deviceCentreFor(const RadioTuning& tuning, double sampleRate);

class RadioSource : public SampleSource {
    Q_OBJECT

  public:
    explicit RadioSource(RadioTuning tuning, QObject* parent = nullptr);
    ~RadioSource() override;

    const RadioTuning& tuning() const { return tuning_; }
    // The device's centre frequency and complex sample rate, once start() has set them.
    double centreHz() const { return centreHz_; }
    double sampleRate() const { return sampleRate_; }

    // Moves the dial within the span the device already covers, without touching the device.
    // False, with nothing changed, when the channel would leave the span or come to the DC spike.
    bool setDial(double dialHz, Sideband sideband);

  signals:
    // A stretch of the raw samples as the device gave them, at most kSpectrumBlocksPerSecond a
    // second, with where the device is tuned and its complex sample rate.
    void iqBlock(std::shared_ptr<const std::vector<std::complex<float>>> block, double centreHz,
                 double rate);

  protected:
    // Called by the device source once it knows how it is tuned; throws std::invalid_argument
    // for a rate the front end cannot take.
    void beginFrontEnd(double centreHz, double sampleRate);
    // The device's samples, in order, on the thread that owns the source.
    void takeIq(std::span<const std::complex<float>> samples);

  private:
    void offerSpectrum(std::span<const std::complex<float>> samples);

    RadioTuning tuning_;
    double centreHz_ = 0;
    double sampleRate_ = 0;
    std::optional<IqFrontEnd> frontEnd_;
    std::vector<std::int16_t> audio_;
    BlockCutter cutter_;
    double samplesSinceSpectrum_ = 0;
};

}  // namespace tarnview
