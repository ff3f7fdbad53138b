// SPDX-License-Identifier: GPL-3.0-or-later
// The stages, in order: a mixer that puts the middle of the wanted audio band (the picture
// carrier's 1500 Hz) at 0 Hz; integer decimators (liquid-dsp's firdecim, whose dot products
// are vectorised) with filters designed here for the band that survives them; liquid-dsp's
// polyphase resampler when the rate is no multiple of 16 kHz; the channel filter, a
// symmetric low-pass decimating to 8 kHz; the shift back to 1500 Hz; level control.
//
// The mixer and the level control are our own. liquid-dsp's NCO, mixing a tone down at
// 2.048 MS/s, was measured 55 dB below the signal in error; a float phasor restarted from an
// exactly computed phase every 1024 samples stays 96 dB below it at the same cost. liquid-dsp's
// AGC follows rising and falling levels with one loop bandwidth: either a signal coming back
// from a fade overshoots, or the gain chases the dips of the picture's own preamble. Ours
// attacks within milliseconds and decays over half a second.
#include "iq/iq_front_end.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "iq/decimation_plan.h"
#include "iq/level_control.h"

namespace tarnview {

namespace {

constexpr double kAudioRate = 8000.0;
constexpr double kBandCentreHz = kCarrierAudioHz;
// The sideband's audio about the band centre, filtered at baseband as a low pass; an AM
// carrier's sidebands reach the band's top edge on both sides. What lies beyond the edge and
// the transition is a neighbour.
constexpr double kSsbPassEdgeHz = (kChannelHighHz - kChannelLowHz) / 2;
constexpr double kAmPassEdgeHz = kChannelHighHz;
// What every decimating stage must keep clean: the widest channel's pass band and transition.
constexpr double kProtectedHz = kAmPassEdgeHz + kChannelTransitionHz;
constexpr float kStopBandDb = 80.0F;
// The resampler's filter: semi-length in input samples, and phases in its bank (the bank
// interpolates between neighbouring phases, so many phases keep that error far down).
constexpr unsigned kResamplerSemiLength = 12;
constexpr unsigned kResamplerPhases = 256;
// The mixer's phasor is recomputed exactly this often, so float rounding cannot accumulate.
constexpr std::size_t kPhasorRestart = 1024;
// 1500 Hz at 8000 Hz repeats every 16 samples.
constexpr int kShiftPeriod = 16;

std::vector<float> lowPassTaps(double passEdge, double stopEdge, double rate) {
    const auto transition = static_cast<float>((stopEdge - passEdge) / rate);
    unsigned length = estimate_req_filter_len(transition, kStopBandDb);
    length |= 1U;  // odd: a whole-sample delay
    std::vector<float> taps(length);
    liquid_firdes_kaiser(length, static_cast<float>((passEdge + stopEdge) / 2.0 / rate),
                         kStopBandDb, 0.0F, taps.data());
    float sum = 0.0F;
    for (const float tap : taps) {
        sum += tap;
    }
    for (float& tap : taps) {
        tap /= sum;
    }
    return taps;
}

// liquid-dsp answers a design it cannot make with no object (and a message of its own); that is
// said in our words at once instead of failing at the first block.
template <typename Object>
Object made(Object object, const char* what) {
    if (object == nullptr) {
        throw std::invalid_argument(std::string("the front end's ") + what + " cannot be made");
    }
    return object;
}

// A decimating FIR stage that accepts blocks of any length, holding back the inputs that do not
// yet make a whole output.
class DecimatingStage {
  public:
    // liquid-dsp keeps its own copy of the taps.
    DecimatingStage(unsigned factor, std::vector<float> taps)
        : factor_(factor),
          filter_(
              made(firdecim_crcf_create(factor, taps.data(), static_cast<unsigned>(taps.size())),
                   "decimating filter")) {}
    ~DecimatingStage() { firdecim_crcf_destroy(filter_); }
    DecimatingStage(const DecimatingStage&) = delete;
    DecimatingStage& operator=(const DecimatingStage&) = delete;

    void run(std::span<const std::complex<float>> input, std::vector<std::complex<float>>& output) {
        pending_.insert(pending_.end(), input.begin(), input.end());
        const std::size_t outputs = pending_.size() / factor_;
        output.resize(outputs);
        if (outputs > 0) {
            firdecim_crcf_execute_block(filter_, pending_.data(), static_cast<unsigned>(outputs),
                                        output.data());
        }
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(outputs * factor_));
    }

  private:
    unsigned factor_;
    firdecim_crcf filter_;
    std::vector<std::complex<float>> pending_;
};

class Resampler {
  public:
    Resampler(double ratio, double inputRate)
        : ratio_(ratio),
          filter_(made(
              resamp_crcf_create(static_cast<float>(ratio), kResamplerSemiLength,
                                 static_cast<float>(std::min(0.45, kChannelRate / 2.0 / inputRate)),
                                 kStopBandDb, kResamplerPhases),
              "resampler")) {}
    ~Resampler() { resamp_crcf_destroy(filter_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    void run(std::span<std::complex<float>> input, std::vector<std::complex<float>>& output) {
        // It writes at most ceil(ratio x inputs); one more covers the ratio's float rounding.
        output.resize(
            static_cast<std::size_t>(std::ceil(ratio_ * static_cast<double>(input.size()))) + 1);
        unsigned written = 0;
        resamp_crcf_execute_block(filter_, input.data(), static_cast<unsigned>(input.size()),
                                  output.data(), &written);
        output.resize(written);
    }

  private:
    double ratio_;
    resamp_crcf filter_;
};

void checkTuning(const IqTuning& tuning) {
    if (!std::isfinite(tuning.inputRate) || tuning.inputRate < kLowestIqRate ||
        tuning.inputRate > kHighestIqRate) {
        throw std::invalid_argument("the IQ rate must be 8000 to 20000000 samples a second");
    }
    // The wanted band (and for AM both sidebands) must lie inside what the samples cover.
    const double reach = std::abs(tuning.offsetHz) + kAmPassEdgeHz;
    if (!std::isfinite(tuning.offsetHz) || reach > tuning.inputRate / 2.0) {
        throw std::invalid_argument("the offset puts the channel outside the IQ band");
    }
}

}  // namespace

std::optional<Sideband> parseSideband(std::string_view text) {
    if (text == "usb") {
        return Sideband::kUpper;
    }
    if (text == "lsb") {
        return Sideband::kLower;
    }
    if (text == "am") {
        return Sideband::kAm;
    }
    return std::nullopt;
}

// The channel filter: an AM carrier's two sidebands are twice as wide as one sideband.
std::unique_ptr<DecimatingStage> channelFilter(Sideband sideband) {
    const double passEdge = sideband == Sideband::kAm ? kAmPassEdgeHz : kSsbPassEdgeHz;
    return std::make_unique<DecimatingStage>(
        2U, lowPassTaps(passEdge, passEdge + kChannelTransitionHz, kChannelRate));
}

struct IqStages {
    explicit IqStages(const IqTuning& tuning)
        : inputRate(tuning.inputRate), sideband(tuning.sideband), level(kAudioRate) {
        setMixer(tuning.offsetHz);

        const DecimationPlan plan = planDecimation(tuning.inputRate);
        double rate = tuning.inputRate;
        for (const int factor : plan.factors) {
            const double outputRate = rate / factor;
            decimators.push_back(std::make_unique<DecimatingStage>(
                static_cast<unsigned>(factor),
                lowPassTaps(kProtectedHz, outputRate - kProtectedHz, rate)));
            rate = outputRate;
        }
        if (plan.resampleRatio != 1.0) {
            resampler = std::make_unique<Resampler>(plan.resampleRatio, rate);
        }
        channel = channelFilter(sideband);
        for (int n = 0; n < kShiftPeriod; ++n) {
            shift[n] = std::polar(
                1.0F, static_cast<float>(2.0 * std::numbers::pi * kBandCentreHz * n / kAudioRate));
        }
        // An AM carrier is followed over about 50 ms: the picture's audio starts at 300 Hz.
        carrierWeight = 1.0 - std::exp(-1.0 / (0.05 * kAudioRate));
    }

    // The band centre of the sideband to baseband.
    void setMixer(double offsetHz) {
        double centre = offsetHz;
        if (sideband == Sideband::kUpper) {
            centre += kBandCentreHz;
        } else if (sideband == Sideband::kLower) {
            centre -= kBandCentreHz;
        }
        mixerStep = -2.0 * std::numbers::pi * centre / inputRate;
        mixerStepPhasor = std::polar(1.0F, static_cast<float>(mixerStep));
    }

    // The phasor restarts at fixed places in the stream, not in each block, so that the
    // audio does not depend on how the samples were cut into blocks.
    void mix(std::span<const std::complex<float>> input) {
        mixed.resize(input.size());
        std::size_t n = 0;
        while (n < input.size()) {
            if (untilRestart == 0) {
                phasor = std::polar(1.0F, static_cast<float>(mixerPhase));
                mixerPhase =
                    std::remainder(mixerPhase + mixerStep * kPhasorRestart, 2.0 * std::numbers::pi);
                untilRestart = kPhasorRestart;
            }
            const std::size_t end = std::min(input.size(), n + untilRestart);
            untilRestart -= end - n;
            for (; n < end; ++n) {
                mixed[n] = input[n] * phasor;
                phasor *= mixerStepPhasor;
            }
        }
    }

    std::int16_t demodulate(std::complex<float> sample) {
        double audio = 0.0;
        double envelope = std::abs(sample);
        if (sideband == Sideband::kAm) {
            carrier += carrierWeight * (envelope - carrier);
            audio = envelope - carrier;
            envelope = carrier;
        } else {
            const std::complex<float> turned =
                sideband == Sideband::kUpper ? sample : std::conj(sample);
            audio = (turned * shift[shiftIndex]).real();
            shiftIndex = (shiftIndex + 1) % kShiftPeriod;
        }
        const double scaled = std::round(audio * level.gainFor(envelope));
        return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }

    double inputRate;
    Sideband sideband;
    double mixerStep = 0.0;  // radians per input sample
    std::complex<float> mixerStepPhasor;
    double mixerPhase = 0.0;  // at the next restart of the phasor
    std::complex<float> phasor;
    std::size_t untilRestart = 0;  // samples the phasor is still stepped before its restart
    std::vector<std::unique_ptr<DecimatingStage>> decimators;
    std::unique_ptr<Resampler> resampler;
    std::unique_ptr<DecimatingStage> channel;
    std::array<std::complex<float>, kShiftPeriod> shift{};
    int shiftIndex = 0;
    double carrier = 0.0;  // AM only: the carrier's envelope
    double carrierWeight = 0.0;
    LevelControl level;
    std::vector<std::complex<float>> mixed;
    std::vector<std::complex<float>> first;
    std::vector<std::complex<float>> second;
};

IqFrontEnd::IqFrontEnd(const IqTuning& tuning) {
    checkTuning(tuning);
    stages_ = std::make_unique<IqStages>(tuning);
}

void IqFrontEnd::retune(double offsetHz, Sideband sideband) {
    IqStages& s = *stages_;
    checkTuning({s.inputRate, offsetHz, sideband});
    if ((sideband == Sideband::kAm) != (s.sideband == Sideband::kAm)) {
        s.channel = channelFilter(sideband);
        s.carrier = 0.0;
    }
    s.sideband = sideband;
    s.setMixer(offsetHz);
    // The phasor goes on from the phase it has reached, now at the new step: the filters keep
    // what they hold and the level control its gain, so the audio goes on without a gap.
    if (s.untilRestart > 0) {
        s.mixerPhase = std::arg(s.phasor);
        s.untilRestart = 0;
    }
}

IqFrontEnd::~IqFrontEnd() = default;
IqFrontEnd::IqFrontEnd(IqFrontEnd&&) noexcept = default;
IqFrontEnd& IqFrontEnd::operator=(IqFrontEnd&&) noexcept = default;

void IqFrontEnd::process(std::span<const std::complex<float>> samples,
                         std::vector<std::int16_t>& audio) {
    IqStages& s = *stages_;
    s.mix(samples);
    // Each stage writes into whichever of the two work buffers it is not reading.
    std::vector<std::complex<float>>* current = &s.mixed;
    const auto other = [&] { return current == &s.first ? &s.second : &s.first; };
    for (const auto& decimator : s.decimators) {
        std::vector<std::complex<float>>* output = other();
        decimator->run(*current, *output);
        current = output;
    }
    if (s.resampler) {
        std::vector<std::complex<float>>* output = other();
        s.resampler->run(*current, *output);
        current = output;
    }
    std::vector<std::complex<float>>* channelOutput = other();
    s.channel->run(*current, *channelOutput);
    for (const std::complex<float> sample : *channelOutput) {
        audio.push_back(s.demodulate(sample));
    }
}

}  // namespace tarnview
