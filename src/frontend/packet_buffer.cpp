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

void PacketBuffer::convertToBaseband(double carrierPhaseStep, double normaliseWeight) {
    std::copy_n(mixedSamples_.begin() + kSamplesPerPacket, kFilterTaps, mixedSamples_.begin());

    double phase = 0.0;
    for (int j = 0; j < kSamplesPerPacket; ++j) {
        const double x = packetSamples_[j];
        mixedSamples_[kFilterTaps + j] = {x * std::cos(phase), -x * std::sin(phase)};
        phase += carrierPhaseStep;
        if (phase >= kTwoPi) {
            phase -= kTwoPi;
        }
    }

    std::copy(basebandBuffer_.begin() + kBasebandPerPacket, basebandBuffer_.end(),
              basebandBuffer_.begin());
    ComplexSample* newest = basebandBuffer_.data() + 2 * kBasebandPerPacket;
    for (int i = 0; i < kBasebandPerPacket; ++i) {
        newest[i] = normaliseLevel(applyReceiveFilter(mixedSamples_, 2 * i), normaliseWeight);
    }
}

}  // namespace tarnview
