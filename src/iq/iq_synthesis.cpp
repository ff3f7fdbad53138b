// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_synthesis.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tarnview {

namespace {

// Hilbert filter semi-length (taps 4m+1) and the stop bands of both filters: the audio's own
// other sideband must fall far below anything the receiver is asked to reject.
constexpr unsigned kHilbertSemiLength = 40;
// Both filters are made with this one attenuation, so neither lets through markedly more than the
// other.
constexpr float kStopBandDb = 90.0F;

}  // namespace

// What has to survive from one add() to the next: the filter memories and the mixer phase, so that
// audio handed over in pieces comes out as one continuous signal. The two vectors are only scratch
// space, kept so that their storage is reused. The liquid handles are raw pointers that this
// struct does not free; destroy() does.
struct IqSynthesiser::Stages {
    firhilbf hilbert = nullptr;
    msresamp_crcf resampler = nullptr;
    Sideband sideband = Sideband::kUpper;
    double scale = 0.0;
    double phaseStep = 0.0;  // radians per output sample
    double phase = 0.0;
    std::vector<std::complex<float>> analytic;
    std::vector<std::complex<float>> resampled;
};

IqSynthesiser::IqSynthesiser(double rate, double offsetHz, Sideband sideband, double amplitude)
    : stages_(std::make_unique<Stages>()) {
    stages_->hilbert = firhilbf_create(kHilbertSemiLength, kStopBandDb);
    stages_->resampler = msresamp_crcf_create(static_cast<float>(rate / 8000.0), kStopBandDb);
    // The destructor does not run for an object whose constructor throws, so whichever of the two
    // handles was made must be released here first.
    if (stages_->hilbert == nullptr || stages_->resampler == nullptr) {
        destroy();
        throw std::invalid_argument("cannot make IQ at " + std::to_string(rate) +
                                    " samples a second");
    }
    stages_->sideband = sideband;
    // Full-scale audio maps to the requested envelope: with amplitude 0.1, a sample of 16384
    // becomes 0.05.
    stages_->scale = amplitude / 32768.0;
    stages_->phaseStep = 2.0 * std::numbers::pi * offsetHz / rate;
}

IqSynthesiser::~IqSynthesiser() {
    destroy();
}

void IqSynthesiser::destroy() {
    if (stages_->hilbert != nullptr) {
        firhilbf_destroy(stages_->hilbert);
    }
    if (stages_->resampler != nullptr) {
        msresamp_crcf_destroy(stages_->resampler);
    }
}

// Each audio sample becomes analytic, the block is resampled to the IQ rate, and the mixer then
// shifts it to the dial offset. The result is summed in from iq[0] on every call, so several
// transmissions can be laid over each other in one buffer; successive blocks of one stream each
// need their own buffer.
void IqSynthesiser::add(std::span<const std::int16_t> audio, std::vector<std::complex<float>>& iq) {
    Stages& s = *stages_;
    s.analytic.resize(audio.size());
    for (std::size_t n = 0; n < audio.size(); ++n) {
        std::complex<float> value;
        firhilbf_r2c_execute(s.hilbert, static_cast<float>(audio[n] * s.scale), &value);
        // The analytic signal is the upper sideband; the lower one is its mirror image.
        s.analytic[n] = s.sideband == Sideband::kLower ? std::conj(value) : value;
    }
    // The resampler may give a few samples more or less than the ratio says, hence the margin: 100
    // samples at a ratio of 30 get room for 3064.
    s.resampled.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(audio.size()) *
                                                          msresamp_crcf_get_rate(s.resampler))) +
                       64);
    unsigned made = 0;
    msresamp_crcf_execute(s.resampler, s.analytic.data(), static_cast<unsigned>(audio.size()),
                          s.resampled.data(), &made);
    // The buffer only ever grows, and new elements start at zero, so the sum below works for old
    // and new samples alike.
    if (iq.size() < made) {
        iq.resize(made);
    }
    for (unsigned n = 0; n < made; ++n) {
        iq[n] += s.resampled[n] * std::polar(1.0F, static_cast<float>(s.phase));
        // Wrapping to within half a turn either side of zero keeps the phase small, so the
        // conversion to float stays precise however long the stream runs.
        s.phase = std::remainder(s.phase + s.phaseStep, 2.0 * std::numbers::pi);
    }
}

void addReceiverFlaws(std::vector<std::complex<float>>& iq, const ReceiverFlaws& flaws,
                      std::mt19937_64& random) {
    // Scaled afterwards: a distribution of no spread is outside its domain.
    std::normal_distribution<float> normal;
    const auto sigma = static_cast<float>(flaws.noiseSigma);
    const auto iGain = static_cast<float>(1.0 + flaws.gainImbalance / 2.0);
    const auto qGain = static_cast<float>(1.0 - flaws.gainImbalance / 2.0);
    for (std::complex<float>& sample : iq) {
        sample = {sample.real() * iGain, sample.imag() * qGain};
        // Added after the gains, so the spike keeps its given size whatever the imbalance.
        sample += flaws.dc;
        if (flaws.noiseSigma > 0.0) {
            sample += sigma * std::complex<float>(normal(random), normal(random));
        }
    }
}

std::vector<std::byte> iqBytes(std::span<const std::complex<float>> iq, IqFormat format) {
    std::vector<std::byte> bytes;
    bytes.reserve(iq.size() * bytesPerSample(format));
    // Writes the lowest byte first on any host: 0x4000 with a count of 2 gives 00 40. Negative
    // integers arrive wrapped to 32 bits, and their low bytes are already the two's complement
    // form.
    const auto put = [&bytes](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFFU));
        }
    };
    for (const std::complex<float> sample : iq) {
        for (const float value : {sample.real(), sample.imag()}) {
            const float clipped = std::clamp(value, -1.0F, 1.0F);
            switch (format) {
                case IqFormat::kCu8:
                    put(static_cast<std::uint32_t>(std::lround(clipped * 127.5F + 127.5F)), 1);
                    break;
                case IqFormat::kCs8:
                    // Signed ranges reach one step less upwards: 1.0 scales to 128, which would
                    // wrap to -128 without this clamp. The 16-bit case does the same at 32768.
                    put(static_cast<std::uint32_t>(
                            std::clamp(std::lround(clipped * 128.0F), -128L, 127L)),
                        1);
                    break;
                case IqFormat::kCs16:
                    put(static_cast<std::uint32_t>(
                            std::clamp(std::lround(clipped * 32768.0F), -32768L, 32767L)),
                        2);
                    break;
                case IqFormat::kCf32:
                    // Takes the unclipped value, so floats beyond full scale keep their size.
                    put(std::bit_cast<std::uint32_t>(value), 4);
                    break;
            }
        }
    }
    return bytes;
}

}  // namespace tarnview
