#include "frontend/packet_buffer.h"

#include <algorithm>
#include <cmath>

namespace tarnview {

ComplexSample applyReceiveFilter(std::span<const ComplexSample> mixed, int start) {
    ComplexSample sum;
    const ComplexSample* window = mixed.data() + start;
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

// One filter tap added to every output's running sums.
__attribute__((target_clones("avx2", "default"))) void accumulateTap(double tap, const double* re,
                                                                     const double* im,
                                                                     double* sumRe, double* sumIm) {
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
        const int a = k / 2;
        const bool even = (k & 1) == 0;
        accumulateTap(kReceiveFilter[k], (even ? evenRe_.data() : oddRe_.data()) + a,
                      (even ? evenIm_.data() : oddIm_.data()) + a, sumRe_.data(), sumIm_.data());
    }
}

void PacketBuffer::convertToBaseband(double carrierPhaseStep, double normaliseWeight) {
    prepareOscillator(carrierPhaseStep);
    mixPacket();
    filterPacket();
    std::copy(basebandBuffer_.begin() + kBasebandPerPacket, basebandBuffer_.end(),
              basebandBuffer_.begin());
    ComplexSample* newest = basebandBuffer_.data() + 2 * kBasebandPerPacket;
    for (int i = 0; i < kBasebandPerPacket; ++i) {
        newest[i] = normaliseLevel({sumRe_[i], sumIm_[i]}, normaliseWeight);
    }
}

}  // namespace tarnview
