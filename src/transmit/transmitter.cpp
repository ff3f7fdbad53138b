// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/transmitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "core/signal_format.h"

namespace tarnview {

namespace {

constexpr int kSamplesPerSymbol = kSamplesPerPacket / kSymbolsPerPacket;  // 4
// Audio sample of a packet on which the pulse of its symbol slot 0 is centred. It must be
// even so that symbol centres fall on the receiver's baseband samples, which sit on every
// second audio sample.
constexpr int kSymbolCentre = 2;
constexpr int kFilterHalf = kFilterTaps / 2;  // 21
// Baseband samples from preamble symbol 0 to the receiver's picture sample 0, in audio samples.
constexpr int kPictureOffset = 2 * (2 * kPreambleSymbols);  // 320
// The equalised stream estimates the baseband sample two positions (four audio samples) later.
constexpr int kEqualiserLead = 4;
// Before this sample the envelope phase is the one the packet started with; from it on the
// phase that leads into the picture data. The preamble's middle, where no FM is sent.
constexpr int kPhaseSwitchSample = kSymbolCentre + kSamplesPerSymbol * (kPreambleSymbols / 2);
constexpr int kCarrierCyclesPer16Samples = 3;  // 1500 Hz at 8000 samples per second

// Transmit pulse: the receive filter, scaled so that transmit and receive filter together give
// a unit raised-cosine pulse at 4 samples per symbol (the taps' squares sum to 1/4).
double transmitPulse(int offset) {
    if (offset < -kFilterHalf || offset > kFilterHalf) {
        return 0.0;
    }
    return 4.0 * kReceiveFilter[offset + kFilterHalf];
}

int slotCentre(int slot) {
    return kSymbolCentre + kSamplesPerSymbol * slot;
}

// Mean of the colour differences over the packet's three lines.
struct ChromaSums {
    double red = 0.0;
    double blue = 0.0;
};

double clampDiscriminator(double value) {
    return std::clamp(value, -kMaxDiscriminator, kMaxDiscriminator);
}

}  // namespace

std::array<double, kPictureSamples> packetDiscriminatorValues(const Canvas& picture,
                                                              int packetIndex) {
    std::array<double, kPictureSamples> values{};
    std::array<ChromaSums, kSourceWidth> chroma{};
    for (int line = 0; line < kLinesPerPacket; ++line) {
        const int row = kLinesPerPacket * packetIndex + line;
        for (int px = 0; px < kSourceWidth; ++px) {
            const Rgb colour = picture.pixel(px, row);
            const double red = redOf(colour) - 128.0;
            const double green = greenOf(colour) - 128.0;
            const double blue = blueOf(colour) - 128.0;
            // The receiver's colour matrix, inverted with its own constants.
            const double luma = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
            const double y = clampDiscriminator(luma);
            const int segment = 2 * kPixelsPerLine * line;
            values[segment + 2 * px] = y;
            values[segment + 2 * px + 1] = y;
            chroma[px].red += (red - luma) / kRedGain;
            chroma[px].blue += (blue - luma) / kBlueGain;
        }
    }
    constexpr int kRedStart = 6 * kPixelsPerLine - 1;   // 767
    constexpr int kBlueStart = 7 * kPixelsPerLine - 1;  // 895
    for (int px = 0; px < kSourceWidth; ++px) {
        values[kRedStart + px] = clampDiscriminator(chroma[px].red / kLinesPerPacket);
        values[kBlueStart + px] = clampDiscriminator(chroma[px].blue / kLinesPerPacket);
    }
    values[kPictureSamples - 1] = values[kPictureSamples - 2];
    return values;
}

Transmitter::Transmitter(const TransmitterSettings& settings)
    : amplitude_(0.0),
      pictureOffset_(kPictureOffset + (settings.alignForEqualiser ? kEqualiserLead : 0)),
      nextPacketIndex_(settings.firstPacket - 1),
      phaseTrack_(kSamplesPerPacket),
      fmWeight_(kSamplesPerPacket),
      thisPreamble_(kSamplesPerPacket),
      nextPreamble_(kSamplesPerPacket) {
    if (settings.firstPacket < 1 || settings.firstPacket > kPacketsPerFrame) {
        throw std::invalid_argument("first packet must lie in 1..32, not " +
                                    std::to_string(settings.firstPacket));
    }
    if (!std::isfinite(settings.levelDbfs) || settings.levelDbfs > 0.0) {
        throw std::invalid_argument("level must be a finite number of dBFS no greater than 0");
    }
    amplitude_ = 32767.0 * std::pow(10.0, settings.levelDbfs / 20.0);

    // Every audio sample is covered by the pulses of about eleven slots. Preamble slots of this
    // packet and of the next one carry BPSK; all other slots carry the FM carrier, which takes
    // the slots' share of the summed pulses, so it fades in and out exactly where the preamble
    // pulses fade out and in.
    const std::array<double, kTemplateLength>& symbols = preambleSymbols();
    const int firstSlot = -(kFilterHalf / kSamplesPerSymbol) - 1;
    const int lastSlot = kSymbolsPerPacket + kFilterHalf / kSamplesPerSymbol + 1;
    for (int t = 0; t < kSamplesPerPacket; ++t) {
        double total = 0.0;
        double fm = 0.0;
        double own = 0.0;
        double next = 0.0;
        for (int slot = firstSlot; slot <= lastSlot; ++slot) {
            const double pulse = transmitPulse(t - slotCentre(slot));
            total += pulse;
            if (slot >= 0 && slot < kPreambleSymbols) {
                own += symbols[slot] * pulse;
            } else if (slot >= kSymbolsPerPacket && slot < kSymbolsPerPacket + kPreambleSymbols) {
                next += symbols[slot - kSymbolsPerPacket] * pulse;
            } else {
                fm += pulse;
            }
        }
        fmWeight_[t] = fm / total;
        thisPreamble_[t] = own;
        nextPreamble_[t] = next;
    }
}

// Continuous-phase FM: picture sample j turns the envelope by -asin(D_j / 128) over the two
// audio samples that end where the receiver takes its baseband sample pictureStart + j.
void Transmitter::buildPhaseTrack(const std::array<double, kPictureSamples>& values) {
    std::array<double, kSamplesPerPacket> step{};
    const int firstEnd = slotCentre(0) + pictureOffset_;
    for (int j = 0; j < kPictureSamples; ++j) {
        const double turn = -std::asin(clampDiscriminator(values[j]) / 128.0);
        const int end = firstEnd + 2 * j;
        step[end - 1] = 0.5 * turn;
        step[end] = 0.5 * turn;
    }
    // The FM starts with the phase of the last preamble symbol, so the fading preamble pulses
    // and the rising carrier add up instead of cancelling.
    const double lastSymbolPhase =
        preambleSymbols()[kPreambleSymbols - 1] > 0.0 ? 0.0 : std::numbers::pi;
    double phase = startPhase_;
    for (int t = 0; t < kSamplesPerPacket; ++t) {
        if (t == kPhaseSwitchSample) {
            phase = startPhase_ + lastSymbolPhase;
        }
        phase += step[t];
        phaseTrack_[t] = phase;
    }
}

void Transmitter::writePacket(const Canvas& picture,
                              std::span<std::int16_t, kSamplesPerPacket> out) {
    buildPhaseTrack(packetDiscriminatorValues(picture, nextPacketIndex_));
    // The idle carrier at the end of the packet keeps its phase, and the next packet's
    // preamble is sent with that phase, so the packets join without a jump.
    const double endPhase = std::remainder(phaseTrack_[kSamplesPerPacket - 1], kTwoPi);
    for (int t = 0; t < kSamplesPerPacket; ++t) {
        const double reOwn = std::cos(startPhase_) * thisPreamble_[t];
        const double imOwn = std::sin(startPhase_) * thisPreamble_[t];
        const double reNext = std::cos(endPhase) * nextPreamble_[t];
        const double imNext = std::sin(endPhase) * nextPreamble_[t];
        const double reFm = std::cos(phaseTrack_[t]) * fmWeight_[t];
        const double imFm = std::sin(phaseTrack_[t]) * fmWeight_[t];
        const double envelopeRe = amplitude_ * (reOwn + reNext + reFm);
        const double envelopeIm = amplitude_ * (imOwn + imNext + imFm);
        // 1500 Hz is exactly 3 cycles in 16 samples, so the carrier repeats without drift.
        const double carrier =
            kTwoPi * static_cast<double>((kCarrierCyclesPer16Samples * t) % 16) / 16.0;
        const double sample = envelopeRe * std::cos(carrier) - envelopeIm * std::sin(carrier);
        out[t] = static_cast<std::int16_t>(std::clamp(std::nearbyint(sample), -32768.0, 32767.0));
    }
    startPhase_ = endPhase;
    nextPacketIndex_ = (nextPacketIndex_ + 1) % kPacketsPerFrame;
}

std::vector<std::int16_t> transmitFrames(const Canvas& picture, int frames,
                                         const TransmitterSettings& settings) {
    Transmitter transmitter(settings);
    const auto packets = static_cast<std::size_t>(std::max(frames, 0) * kPacketsPerFrame);
    std::vector<std::int16_t> audio(packets * kSamplesPerPacket);
    for (std::size_t p = 0; p < packets; ++p) {
        transmitter.writePacket(picture,
                                std::span<std::int16_t, kSamplesPerPacket>(
                                    audio.data() + p * kSamplesPerPacket, kSamplesPerPacket));
    }
    return audio;
}

}  // namespace tarnview
