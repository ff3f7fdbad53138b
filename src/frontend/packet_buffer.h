// SPDX-License-Identifier: GPL-3.0-or-later
// Gathers audio samples into packets and converts each packet to complex baseband.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/complex.h"
#include "core/constants.h"
#include "core/signal_format.h"

namespace tarnview {

// The mixed samples one packet's filtering reads: 43 of history, then the packet.
inline constexpr int kMixedLength = kFilterTaps + kSamplesPerPacket;

// Sum of the filter taps over mixed[start .. start + 42], start 0..2448: the plain form of the
// filter, which convertToBaseband reproduces bit for bit across all outputs at once.
ComplexSample applyReceiveFilter(std::span<const ComplexSample, kMixedLength> mixed, int start);

// Scales a sample by 1 / sqrt((1 - w) + w |z|^2): a gentle limiter without memory.
ComplexSample normaliseLevel(ComplexSample sample, double normaliseWeight);

class PacketBuffer {
  public:
    // Stores one audio sample; returns true when it completes a packet.
    bool pushSample(double sample) {
        packetWriteIndex_ = packetWriteIndex_ + 1 == kSamplesPerPacket ? 0 : packetWriteIndex_ + 1;
        packetSamples_[packetWriteIndex_] = sample;
        return packetWriteIndex_ >= kSamplesPerPacket - 1;
    }

    // Mixes the completed packet down with an oscillator restarting at phase 0, filters every
    // second sample and appends the 1224 results behind the two previous packets.
    void convertToBaseband(double carrierPhaseStep, double normaliseWeight);

    std::span<const double, kSamplesPerPacket> packetSamples() const { return packetSamples_; }
    std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer() const {
        return basebandBuffer_;
    }
    std::span<ComplexSample, kBasebandBufferLength> basebandBuffer() { return basebandBuffer_; }

  private:
    // The oscillator restarts at phase 0 every packet, so its cosines and sines repeat exactly
    // until the carrier is retuned.
    void prepareOscillator(double carrierPhaseStep);
    void mixPacket();
    void filterPacket();

    static constexpr int kEvenMixed = (kMixedLength + 1) / 2;  // 1246
    static constexpr int kOddMixed = kMixedLength / 2;         // 1245

    std::array<double, kSamplesPerPacket> packetSamples_{};
    std::int32_t packetWriteIndex_ = 0;  // slot written last

    double oscillatorStep_ = 0.0;
    bool oscillatorReady_ = false;
    std::array<double, kSamplesPerPacket> oscillatorCos_{};
    std::array<double, kSamplesPerPacket> oscillatorSin_{};

    // The mixed samples (43 of filter history, then the packet) split by the parity of their
    // index and into real and imaginary parts, so that every filter tap meets a contiguous run
    // of inputs across all 1224 outputs.
    alignas(64) std::array<double, kEvenMixed> evenRe_{};
    alignas(64) std::array<double, kEvenMixed> evenIm_{};
    alignas(64) std::array<double, kOddMixed> oddRe_{};
    alignas(64) std::array<double, kOddMixed> oddIm_{};
    alignas(64) std::array<double, kBasebandPerPacket> sumRe_{};
    alignas(64) std::array<double, kBasebandPerPacket> sumIm_{};

    std::array<ComplexSample, kBasebandBufferLength> basebandBuffer_{};
};

}  // namespace tarnview
