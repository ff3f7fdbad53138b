// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/packet_buffer.h"

#include <algorithm>
#include <cmath>

#include "core/sample_window.h"

namespace tarnview {

namespace {

constexpr SampleWindow kFilterWindow{"applyReceiveFilter", "start", 0, kFilterTaps, kMixedLength};

}  // namespace

ComplexSample applyReceiveFilter(std::span<const ComplexSample, kMixedLength> mixed, int start) {
    checkSampleWindow(kFilterWindow, start);
    ComplexSample sum;
    const std::span<const ComplexSample, kFilterTaps> window =
        mixed.subspan(static_cast<std::size_t>(start)).first<kFilterTaps>();
    for (int k = 0; k < kFilterTaps; ++k) {
        sum.re += kReceiveFilter[k] * window[k].re;
        sum.im += kReceiveFilter[k] * window[k].im;
    }
    return sum;
}

ComplexSample normaliseLevel(ComplexSample sample, double normaliseWeight) {
    const double power = sample.re * sample.re + sample.im * sample.im;
    const double a = (1.0 - normaliseWeight) * 1.0 + normaliseWeight * power;
    const double gain = 1.0 / std::sqrt(a);
    return {sample.re * gain, sample.im * gain};
}

void PacketBuffer::prepareOscillator(double carrierPhaseStep) {
    if (oscillatorReady_ && carrierPhaseStep == oscillatorStep_) {
        return;
    }
    double phase = 0.0;
    for (int j = 0; j < kSamplesPerPacket; ++j) {
        oscillatorCos_[j] = std::cos(phase);
        oscillatorSin_[j] = std::sin(phase);
        phase += carrierPhaseStep;
        if (phase >= kTwoPi) {
            phase -= kTwoPi;
        }
    }
    oscillatorStep_ = carrierPhaseStep;
    oscillatorReady_ = true;
}

void PacketBuffer::mixPacket() {
    // Filter history: the last 43 mixed samples of the previous packet move to the front; as
    // 2448 is even, each keeps the parity of its index.
    std::copy_n(evenRe_.begin() + kBasebandPerPacket, kEvenMixed - kBasebandPerPacket,
                evenRe_.begin());
    std::copy_n(evenIm_.begin() + kBasebandPerPacket, kEvenMixed - kBasebandPerPacket,
                evenIm_.begin());
    std::copy_n(oddRe_.begin() + kBasebandPerPacket, kOddMixed - kBasebandPerPacket,
                oddRe_.begin());
    std::copy_n(oddIm_.begin() + kBasebandPerPacket, kOddMixed - kBasebandPerPacket,
                oddIm_.begin());
    // x e^(-j phase); mixed index 43 + j.
    for (int j = 0; j < kSamplesPerPacket; ++j) {
        const double x = packetSamples_[j];
        const int index = kFilterTaps + j;
        const double re = x * oscillatorCos_[j];
        const double im = -x * oscillatorSin_[j];
        if ((index & 1) == 0) {
            evenRe_[index / 2] = re;
            evenIm_[index / 2] = im;
        } else {
            oddRe_[index / 2] = re;
            oddIm_[index / 2] = im;
        }
    }
}

namespace {

using OutputRun = std::span<const double, kBasebandPerPacket>;
using OutputSums = std::span<double, kBasebandPerPacket>;

// One filter tap added to every output's running sums; re and im are the inputs that tap meets.
__attribute__((target_clones("avx2", "default"))) void accumulateTap(double tap, OutputRun re,
                                                                     OutputRun im, OutputSums sumRe,
                                                                     OutputSums sumIm) {
    for (int i = 0; i < kBasebandPerPacket; ++i) {
        sumRe[i] += tap * re[i];
        sumIm[i] += tap * im[i];
    }
}

}  // namespace

void PacketBuffer::filterPacket() {
    // Output i takes mixed[2i + k] for tap k: mixed[2i + 2a] is even[i + a] and mixed[2i + 2a + 1]
    // is odd[i + a]. Taps are added in increasing k, as in the plain form.
    sumRe_.fill(0.0);
    sumIm_.fill(0.0);
    for (int k = 0; k < kFilterTaps; ++k) {
        const auto a = static_cast<std::size_t>(k / 2);
        const bool even = (k & 1) == 0;
        const std::span<const double> re = even ? std::span<const double>(evenRe_) : oddRe_;
        const std::span<const double> im = even ? std::span<const double>(evenIm_) : oddIm_;
        accumulateTap(kReceiveFilter[k], re.subspan(a).first<kBasebandPerPacket>(),
                      im.subspan(a).first<kBasebandPerPacket>(), sumRe_, sumIm_);
    }
}

void PacketBuffer::convertToBaseband(double carrierPhaseStep, double normaliseWeight) {
    prepareOscillator(carrierPhaseStep);
    mixPacket();
    filterPacket();
    std::copy(basebandBuffer_.begin() + kBasebandPerPacket, basebandBuffer_.end(),
              basebandBuffer_.begin());
    const std::span<ComplexSample, kBasebandPerPacket> newest =
        std::span(basebandBuffer_).last<kBasebandPerPacket>();
    for (int i = 0; i < kBasebandPerPacket; ++i) {
        newest[i] = normaliseLevel({sumRe_[i], sumIm_[i]}, normaliseWeight);
    }
}

}  // namespace tarnview
