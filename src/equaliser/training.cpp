#include "equaliser/training.h"

#include <algorithm>

#include "frontend/preamble.h"

namespace tarnview {

ComplexSample equaliserOutput(EqualiserState& eq, std::int32_t position,
                              std::span<const ComplexSample> source) {
    for (int i = 0; i < kFeedForwardTaps; ++i) {
        eq.window[i] = source[position + i];
    }
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    for (int i = 0; i < kEqualiserTaps; ++i) {
        const ComplexSample& w = eq.taps[i];
        const ComplexSample& x = eq.window[i];
        s1 += w.re * x.re;
        s2 += w.im * x.im;
        s3 += w.im * x.re;
        s4 += w.re * x.im;
    }
    return {s1 - s2, s4 + s3};
}

ComplexSample trainStep(EqualiserState& eq, std::int32_t position,
                        std::span<const ComplexSample> source, ComplexSample target) {
    const ComplexSample output = equaliserOutput(eq, position, source);
    const ComplexSample error{target.re - output.re, -output.im};
    adaptTaps(eq, eq.window, error);
    for (int i = kEqualiserTaps - 1; i > kFeedForwardTaps; --i) {
        eq.window[i] = eq.window[i - 1];
    }
    eq.window[kFeedForwardTaps] = {target.re, 0.0};
    return output;
}

std::int32_t trainOnPreamble(EqualiserState& eq, std::span<const ComplexSample> source,
                             std::int32_t syncPosition) {
    const auto& targets = preambleTemplate();
    std::int32_t agreementCount = 0;
    for (int i = 0; i < kPreambleSymbols; ++i) {
        const ComplexSample target = targets[i + 1];
        const ComplexSample output = trainStep(eq, syncPosition + 2 * i, source, target);
        // An output of exactly 0 (the first step) or a target of 0 (the last) never agrees.
        if (target.re * output.re > 0.0) {
            ++agreementCount;
        }
    }
    return agreementCount;
}

namespace {

// One feed-forward tap added to every output's running sum, interleaved parts as stored.
__attribute__((target_clones("avx2", "default"))) void accumulateEqualiserTap(
    ComplexSample tap, const ComplexSample* input, ComplexSample* sums) {
    for (int k = 0; k < kEqualisedLength; ++k) {
        sums[k].re += complexMulRe(input[k], tap);
        sums[k].im += complexMulIm(input[k], tap);
    }
}

}  // namespace

void equalisePacket(const EqualiserState& eq, std::span<const ComplexSample> basebandBuffer,
                    std::span<ComplexSample> equalisedBuffer) {
    // Taps outermost so the work runs across outputs; each output still adds its products in
    // increasing tap order from 0 + 0i, giving the same bits as a sum per output.
    std::fill_n(equalisedBuffer.begin(), kEqualisedLength, ComplexSample{});
    for (int i = 0; i < kFeedForwardTaps; ++i) {
        accumulateEqualiserTap(eq.taps[i], basebandBuffer.data() + i, equalisedBuffer.data());
    }
}

}  // namespace tarnview
