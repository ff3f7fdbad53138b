#include "equaliser/training.h"

#include "core/signal_format.h"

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

constexpr int kOutputBlock = 24;  // divides 2448; its sums fit in vector registers
static_assert(kEqualisedLength % kOutputBlock == 0);

// Outputs in blocks whose sums stay in registers, the block's input split into real and
// imaginary parts on the stack. Each output still adds its products in increasing tap order
// from 0 + 0i; only independent outputs share a vector register.
__attribute__((target_clones("avx512f", "avx2", "default"))) void equaliseBlocks(
    const ComplexSample* taps, const ComplexSample* input, ComplexSample* output) {
    constexpr int kBlockInput = kOutputBlock + kFeedForwardTaps - 1;
    for (int first = 0; first < kEqualisedLength; first += kOutputBlock) {
        double inputRe[kBlockInput];
        double inputIm[kBlockInput];
        for (int n = 0; n < kBlockInput; ++n) {
            inputRe[n] = input[first + n].re;
            inputIm[n] = input[first + n].im;
        }
        double sumRe[kOutputBlock] = {};
        double sumIm[kOutputBlock] = {};
        for (int i = 0; i < kFeedForwardTaps; ++i) {
            const double tapRe = taps[i].re;
            const double tapIm = taps[i].im;
            for (int b = 0; b < kOutputBlock; ++b) {
                // complexMulRe and complexMulIm of (input, tap)
                sumRe[b] += inputRe[b + i] * tapRe - inputIm[b + i] * tapIm;
                sumIm[b] += inputRe[b + i] * tapIm + inputIm[b + i] * tapRe;
            }
        }
        for (int b = 0; b < kOutputBlock; ++b) {
            output[first + b] = {sumRe[b], sumIm[b]};
        }
    }
}

}  // namespace

void equalisePacket(const EqualiserState& eq, std::span<const ComplexSample> basebandBuffer,
                    std::span<ComplexSample> equalisedBuffer) {
    equaliseBlocks(eq.taps.data(), basebandBuffer.data(), equalisedBuffer.data());
}

}  // namespace tarnview
